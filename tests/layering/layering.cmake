# The layers of src/ see only the folders below them.  For every layer a
# probe compiled as a file of that layer (outside the default build) includes
# a header of a layer it does not name below it, which must fail to compile
# because the header is not found; one more probe, of the hdf4 layer,
# includes a header of the common layer below, which must compile.  The top
# layer (abi) has nothing above it.
set(METOZ_PROBE_common numerics/kernels.hpp)
set(METOZ_PROBE_numerics sources/hdf4/handles.hpp)
set(METOZ_PROBE_ozone_correction sources/hdf4/handles.hpp)
set(METOZ_PROBE_hdf4 legacy/pool.hpp)
set(METOZ_PROBE_cf sources/hdf4/handles.hpp)
set(METOZ_PROBE_selection sources/hdf4/file_period.hpp)
set(METOZ_PROBE_legacy context/context.hpp)
set(METOZ_PROBE_context legacy/state.hpp)
set(probes)
foreach(layer IN ITEMS common numerics ozone_correction hdf4 cf selection legacy context)
  set(header ${METOZ_PROBE_${layer}})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/layering/upward_include_${layer}.cpp)
  file(WRITE ${source}.in
    "// Compiled as a file of the ${layer} layer: ${header} lies in a layer it\n"
    "// does not see, so this include must not be found.\n#include \"${header}\"\n")
  configure_file(${source}.in ${source} COPYONLY)
  add_library(metoz_layer_probe_${layer} OBJECT EXCLUDE_FROM_ALL ${source})
  target_include_directories(metoz_layer_probe_${layer} PRIVATE
    ${PROJECT_BINARY_DIR}/src/layers/${layer} ${PROJECT_SOURCE_DIR}/include
    ${PROJECT_BINARY_DIR}/include)
  add_test(NAME layering.upward_include.${layer}
    COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR}
            --target metoz_layer_probe_${layer})
  set_tests_properties(layering.upward_include.${layer} PROPERTIES
    PASS_REGULAR_EXPRESSION "${header}: No such file or directory")
  list(APPEND probes layering.upward_include.${layer})
endforeach()

add_library(metoz_layer_probe_downward OBJECT EXCLUDE_FROM_ALL
  layering/downward_include.cpp)
target_include_directories(metoz_layer_probe_downward PRIVATE
  ${PROJECT_BINARY_DIR}/src/layers/hdf4 ${PROJECT_SOURCE_DIR}/include
  ${PROJECT_BINARY_DIR}/include)
add_test(NAME layering.downward_include
  COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR}
          --target metoz_layer_probe_downward)
# The probes build in the one build directory, one after the other.
set_tests_properties(${probes} layering.downward_include PROPERTIES
  RESOURCE_LOCK metoz_build_directory)
