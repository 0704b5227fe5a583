# The layers of src/ see only the folders below them.  Two probes compiled as
# files of the hdf layer (outside the default build): one including a header
# of the request layer above, which must fail to compile because the header
# is not found, and one including a header of the common layer below, which
# must compile.
foreach(probe upward downward)
  add_library(metoz_layer_probe_${probe} OBJECT EXCLUDE_FROM_ALL
    layering/${probe}_include.cpp)
  target_include_directories(metoz_layer_probe_${probe} PRIVATE
    ${PROJECT_BINARY_DIR}/src/layers/hdf4 ${PROJECT_SOURCE_DIR}/include
    ${PROJECT_BINARY_DIR}/include)
  add_test(NAME layering.${probe}_include
    COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR}
            --target metoz_layer_probe_${probe})
endforeach()
set_tests_properties(layering.upward_include PROPERTIES
  PASS_REGULAR_EXPRESSION "legacy/pool.hpp: No such file or directory")
# Both probes build in the one build directory, one after the other.
set_tests_properties(layering.upward_include layering.downward_include PROPERTIES
  RESOURCE_LOCK metoz_build_directory)
