# The metoz command-line tool, run as a separate process, and the installed
# library used by a program outside this build.
if(NOT TARGET metoz_tool)
  return()
endif()

find_package(PNG REQUIRED)
add_executable(test_tool test_tool.cpp)
target_link_libraries(test_tool PRIVATE metoz metoz_fixtures PNG::PNG GTest::gtest GTest::gtest_main)
target_compile_options(test_tool PRIVATE -Wall -Wextra)
target_compile_definitions(test_tool PRIVATE METOZ_TOOL_PATH="$<TARGET_FILE:metoz_tool>")
add_dependencies(test_tool metoz_tool)
add_dependencies(metoz_tests test_tool)
gtest_discover_tests(test_tool DISCOVERY_TIMEOUT 60 TEST_PREFIX "tool."
  PROPERTIES ENVIRONMENT "METOZ_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp")

# Installs the build into a scratch prefix and builds a small C program
# against it twice: through find_package(metoz) and through pkg-config.
set(_consumer_flags "")
if(METOZ_SANITIZE)
  set(_consumer_flags "-fsanitize=address,undefined")
endif()
add_test(NAME tool.consumer
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/consumer-test.sh ${PROJECT_BINARY_DIR}
          ${CMAKE_CURRENT_BINARY_DIR}/consumer)
set_tests_properties(tool.consumer PROPERTIES
  ENVIRONMENT "CONSUMER_FLAGS=${_consumer_flags};CC=${CMAKE_C_COMPILER}"
  TIMEOUT 600)
