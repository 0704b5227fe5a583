# What requests keep resident and read again (the correction file, the two
# paths' coordinates, resampling without storage, exceptions at the exported
# boundary, correction reads cut short), and requests from several threads.
metoz_internal_test(test_request_residency test_request_residency.cpp)
target_link_libraries(test_request_residency PRIVATE ${CMAKE_DL_LIBS})

metoz_test(test_threads test_threads.cpp)
find_package(Threads REQUIRED)
target_link_libraries(test_threads PRIVATE Threads::Threads)
