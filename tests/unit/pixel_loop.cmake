# The library's pixel loop against a plain transcription of the searches and
# the interpolation, bit for bit, on each of its paths (forced through the
# internal switch, hence the static copy of the library).
metoz_internal_test(pixel_loop_differential_test
  unit/test_pixel_loop_differential.cpp
  unit/reference/plain_pixel_loop.cpp)
target_include_directories(pixel_loop_differential_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/unit)

# The eight-lane kernel's hand-back to the scalar steps.
metoz_internal_test(lanes_test unit/test_lanes.cpp)

# Inside the pixel loop: which longitudes the cell search places, where far
# ones land, and the typed loop that extract_data_pts adapts.
metoz_internal_test(pixel_loop_internal_test unit/test_pixel_loop_internals.cpp)
