# Finds ecCodes (Debian's libeccodes-dev).  Its pkg-config file places the
# header and library under folders that do not exist (its prefix is taken two
# levels above the pkg-config folder, which is inside the multiarch library
# folder), so pkg-config gives only the version and the search below the
# rest.  Defines Eccodes_FOUND and the imported target eccodes::eccodes.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(PC_ECCODES QUIET eccodes)
endif()
find_path(ECCODES_INCLUDE_DIR eccodes.h PATH_SUFFIXES ${CMAKE_LIBRARY_ARCHITECTURE})
find_library(ECCODES_LIBRARY NAMES eccodes)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Eccodes
  REQUIRED_VARS ECCODES_LIBRARY ECCODES_INCLUDE_DIR
  VERSION_VAR PC_ECCODES_VERSION)

if(Eccodes_FOUND AND NOT TARGET eccodes::eccodes)
  add_library(eccodes::eccodes INTERFACE IMPORTED)
  set_target_properties(eccodes::eccodes PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${ECCODES_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${ECCODES_LIBRARY}")
endif()
mark_as_advanced(ECCODES_INCLUDE_DIR ECCODES_LIBRARY)
