# The context interface: the same bits as get_ancillary (the differential
# test), the identity of files and the cache, errors, and threads.
add_library(metoz_context_calls STATIC support/context_calls.cpp)
target_link_libraries(metoz_context_calls PUBLIC metoz GTest::gtest)
target_compile_options(metoz_context_calls PRIVATE ${METOZ_WARNINGS})

metoz_test(test_context_differential integration/test_context_differential.cpp)
target_link_libraries(test_context_differential PRIVATE metoz_context_calls)

metoz_test(test_context integration/test_context.cpp)
target_link_libraries(test_context PRIVATE metoz_context_calls)

# Each parameter from the files that hold it; the correction file.
metoz_test(test_context_files integration/test_context_files.cpp)
target_link_libraries(test_context_files PRIVATE metoz_context_calls)

# Also the one test binary of the ThreadSanitizer build (scripts/test.sh tsan).
metoz_test(test_context_threads integration/test_context_threads.cpp)
target_link_libraries(test_context_threads PRIVATE metoz_context_calls)

# The instants a request may name: at, around and outside the steps, on CF
# netCDF, GRIB2 and HDF4 sources, through a context and get_ancillary.
metoz_test(test_time_rules integration/test_time_rules.cpp)
target_link_libraries(test_time_rules PRIVATE metoz_context_calls)

# fork beside a running request, the budget after a request, the log
# callback outside the lock, civil calendars.
metoz_test(test_context_process integration/test_context_process.cpp)
target_link_libraries(test_context_process PRIVATE metoz_context_calls)

# CF netCDF and GRIB2 files through the context interface: bracketing across
# files and steps, the cache, explicit variables.
metoz_test(test_formats_context integration/test_formats_context.cpp)
target_link_libraries(test_formats_context PRIVATE metoz_context_calls)

# Where a context answers from a grid (coverage, impossible positions) and
# ozone of today's files with its fractions.
metoz_test(test_context_space integration/test_context_space.cpp)
target_link_libraries(test_context_space PRIVATE metoz_context_calls)

# Grids the caller holds in memory, beside files.
metoz_test(test_memory_source integration/test_memory_source.cpp)
target_link_libraries(test_memory_source PRIVATE metoz_context_calls)
