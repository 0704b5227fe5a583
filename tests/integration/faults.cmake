# Faults of files and arguments (a table over real files), the regressions of
# the faults that fuzzing found, and a short long-run check.
metoz_test(test_faults integration/test_faults.cpp)

# The long-run check (tests/integration/longrun.cpp, scripts/longrun.sh);
# CTest runs a short version of 2000 requests.
add_executable(longrun integration/longrun.cpp support/world.cpp)
target_include_directories(longrun PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(longrun PRIVATE metoz metoz_fixtures)
target_compile_options(longrun PRIVATE ${METOZ_WARNINGS})
add_dependencies(metoz_tests longrun)
add_test(NAME longrun_short COMMAND longrun 2000)
set_tests_properties(longrun_short PROPERTIES
  ENVIRONMENT "METOZ_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp" TIMEOUT 300)
