# Readers of CF netCDF and GRIB2 files: file kinds, catalogs, one time step
# at a time, units and times, refusals.  White-box: the readers are internal.
metoz_internal_test(test_formats_netcdf test_formats_netcdf.cpp)
metoz_internal_test(test_formats_grib test_formats_grib.cpp)
metoz_internal_test(test_formats_refusals test_formats_refusals.cpp)
metoz_internal_test(test_formats_units test_formats_units.cpp)
metoz_internal_test(test_formats_producers test_formats_producers.cpp)

# Through the context interface: bracketing across files and steps, the
# cache, explicit variables.
metoz_test(test_formats_context test_formats_context.cpp)
target_link_libraries(test_formats_context PRIVATE metoz_context_calls)

# Where a context answers from a grid (coverage, impossible positions) and
# ozone of today's files with its fractions.
metoz_test(test_context_space test_context_space.cpp)
target_link_libraries(test_context_space PRIVATE metoz_context_calls)

# Truncated and damaged netCDF files, refused before netCDF-C and HDF5 read
# them, and contents refused rather than misread.
metoz_internal_test(test_damaged_files test_damaged_files.cpp)

# The thread's read buffer, kept and released.
metoz_internal_test(test_formats_scratch test_formats_scratch.cpp)
