# The metoz command-line tool, run as a separate process, and the installed
# library used by a program outside this build.
if(NOT TARGET metoz_tool)
  return()
endif()

find_package(PNG REQUIRED)
add_executable(test_tool tool/test_tool.cpp)
target_link_libraries(test_tool PRIVATE metoz metoz_fixtures PNG::PNG GTest::gtest GTest::gtest_main)
target_include_directories(test_tool PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_compile_options(test_tool PRIVATE ${METOZ_WARNINGS})
target_compile_definitions(test_tool PRIVATE METOZ_TOOL_PATH="$<TARGET_FILE:metoz_tool>")
add_dependencies(test_tool metoz_tool)
add_dependencies(metoz_tests test_tool)
gtest_discover_tests(test_tool DISCOVERY_TIMEOUT 60 TEST_PREFIX "tool."
  PROPERTIES ENVIRONMENT "METOZ_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp")

# Follows the README from a fresh copy of the source tree: scripts/run.sh,
# the install step and the C example as written, the consumer program through
# find_package(metoz) and pkg-config, the Fortran example of bindings/README.md.
# Its build is run.sh's own (not this one), so sanitizer builds leave it out.
if(METOZ_SANITIZE)
  message(STATUS "metoz: sanitizer build, tool.consumer (a build of its own) is not registered")
else()
  add_test(NAME tool.consumer
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/consumer-test.sh ${CMAKE_CURRENT_BINARY_DIR}/consumer)
  set_tests_properties(tool.consumer PROPERTIES
    ENVIRONMENT "CC=${CMAKE_C_COMPILER}"
    TIMEOUT 1200)
endif()
