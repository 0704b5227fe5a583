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
