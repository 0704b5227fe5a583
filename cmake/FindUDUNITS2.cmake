# Finds UDUNITS-2 (Debian's libudunits2-dev), which has no pkg-config file.
# Defines UDUNITS2_FOUND and the imported target udunits2::udunits2.
find_path(UDUNITS2_INCLUDE_DIR udunits2.h PATH_SUFFIXES udunits2)
find_library(UDUNITS2_LIBRARY NAMES udunits2)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(UDUNITS2 REQUIRED_VARS UDUNITS2_LIBRARY UDUNITS2_INCLUDE_DIR)

if(UDUNITS2_FOUND AND NOT TARGET udunits2::udunits2)
  add_library(udunits2::udunits2 INTERFACE IMPORTED)
  set_target_properties(udunits2::udunits2 PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${UDUNITS2_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${UDUNITS2_LIBRARY}")
endif()
mark_as_advanced(UDUNITS2_INCLUDE_DIR UDUNITS2_LIBRARY)
