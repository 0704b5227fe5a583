# The library's pixel loop against a plain transcription of the searches and
# the interpolation, bit for bit.
metoz_test(pixel_loop_differential_test
  test_pixel_loop_differential.cpp
  reference/plain_pixel_loop.cpp)
target_include_directories(pixel_loop_differential_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
