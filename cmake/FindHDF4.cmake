# Finds the HDF4 library built without its embedded netCDF layer (Debian's
# libhdf4-alt-dev: headers in /usr/include/hdf, libraries mfhdfalt and dfalt).
# Defines HDF4_FOUND and the imported target HDF4::HDF4.
find_path(HDF4_INCLUDE_DIR mfhdf.h PATH_SUFFIXES hdf)
find_library(HDF4_MFHDF_LIBRARY NAMES mfhdfalt mfhdf)
find_library(HDF4_DF_LIBRARY NAMES dfalt df)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(HDF4
  REQUIRED_VARS HDF4_MFHDF_LIBRARY HDF4_DF_LIBRARY HDF4_INCLUDE_DIR)

if(HDF4_FOUND AND NOT TARGET HDF4::HDF4)
  add_library(HDF4::HDF4 INTERFACE IMPORTED)
  # mfhdf sits on top of df, so it must come first on the link line.
  set_target_properties(HDF4::HDF4 PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${HDF4_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${HDF4_MFHDF_LIBRARY};${HDF4_DF_LIBRARY}")
endif()
mark_as_advanced(HDF4_INCLUDE_DIR HDF4_MFHDF_LIBRARY HDF4_DF_LIBRARY)
