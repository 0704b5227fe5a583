# Whole get_ancillary requests: the climatology and near-real-time paths,
# the edges of the pixel loop (far longitudes, impossible positions, grids
# holding NaN), what requests keep resident and read again (the correction
# file, the two paths' coordinates, resampling without storage, exceptions at
# the exported boundary, correction reads cut short), and requests from
# several threads.
metoz_internal_test(test_request_climatology integration/test_request_climatology.cpp)
metoz_test(test_request_nrt integration/test_request_nrt.cpp)
metoz_test(pixel_loop_request_test integration/test_pixel_loop_requests.cpp)

metoz_internal_test(test_request_residency integration/test_request_residency.cpp)
target_link_libraries(test_request_residency PRIVATE ${CMAKE_DL_LIBS})

metoz_test(test_threads integration/test_threads.cpp)
find_package(Threads REQUIRED)
target_link_libraries(test_threads PRIVATE Threads::Threads)
