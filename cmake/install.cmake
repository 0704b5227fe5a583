# Installation: the library with its versioned soname, the allocation library
# it imports, the public headers, the metoz tool, a CMake package
# (find_package(metoz) gives metoz::metoz) and metoz.pc for pkg-config.
include(CMakePackageConfigHelpers)

set(METOZ_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/metoz)

# Installed binaries find the installed libraries next to them, wherever the
# prefix is.
file(RELATIVE_PATH _metoz_bin_to_lib
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(metoz PROPERTIES INSTALL_RPATH "$ORIGIN")
# The Fortran module's library finds libmetoz.so.0 beside it: a program's own
# run path does not serve the libraries it loads.
if(TARGET metoz_f)
  set_target_properties(metoz_f PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()
set_target_properties(metoz_genutil PROPERTIES EXPORT_NAME genutil)
if(TARGET metoz_tool)
  set_target_properties(metoz_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${_metoz_bin_to_lib}")
endif()

# The libraries alone are the component metoz_library, which the Python
# package's build installs to bundle them.
install(TARGETS metoz metoz_genutil
  EXPORT metozTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT metoz_library
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT metoz_library
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/metoz.h ${PROJECT_SOURCE_DIR}/include/metoz_context.h
  ${PROJECT_BINARY_DIR}/include/metoz_version.h
  ${PROJECT_SOURCE_DIR}/genutil/genutil.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET metoz_tool)
  install(TARGETS metoz_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT metozTargets
  NAMESPACE metoz::
  DESTINATION ${METOZ_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/metozConfig.cmake.in
  ${PROJECT_BINARY_DIR}/metozConfig.cmake
  INSTALL_DESTINATION ${METOZ_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/metozConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/metozConfig.cmake ${PROJECT_BINARY_DIR}/metozConfigVersion.cmake
  DESTINATION ${METOZ_CMAKE_DIR})

# metoz.pc finds the prefix from its own place, so an installation can be moved.
file(RELATIVE_PATH METOZ_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" METOZ_PC_TO_PREFIX "${METOZ_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/metoz.pc.in ${PROJECT_BINARY_DIR}/metoz.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/metoz.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Everything that `cmake --install` puts in place: building this one target
# (scripts/run.sh does) is enough for the installation to work.
add_custom_target(metoz_installable)
add_dependencies(metoz_installable metoz metoz_genutil)
foreach(_metoz_target metoz_tool metoz_f)
  if(TARGET ${_metoz_target})
    add_dependencies(metoz_installable ${_metoz_target})
  endif()
endforeach()

# The Python package, where the interpreter of the build finds installed
# packages under the prefix (Debian: lib/python3.X/dist-packages), with a
# note of where the library lies relative to it, so that the installed package
# loads the installed library without any environment variable.
# Debian's interpreter is the one with Debian's NumPy, xarray and Dask.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  set(METOZ_PYTHON_DIR "lib/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/dist-packages"
      CACHE STRING "Where the Python package metoz is installed, relative to the prefix")
  file(RELATIVE_PATH METOZ_PYTHON_TO_LIBDIR
    /prefix/${METOZ_PYTHON_DIR}/metoz /prefix/${CMAKE_INSTALL_LIBDIR})
  configure_file(${PROJECT_SOURCE_DIR}/python/metoz/_installed.py.in
    ${PROJECT_BINARY_DIR}/python/_installed.py @ONLY)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/metoz DESTINATION ${METOZ_PYTHON_DIR}
    FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
  install(FILES ${PROJECT_BINARY_DIR}/python/_installed.py DESTINATION ${METOZ_PYTHON_DIR}/metoz)
else()
  message(STATUS "metoz: no Python interpreter, the Python package is not installed")
endif()
