# Readers of HDF4 files: access, the climatology and near-real-time readers,
# longitude resampling, the ozone correction and buffer residency.
metoz_test(test_hdf_access unit/test_hdf_access.cpp)
metoz_test(test_climatology_reader unit/test_climatology_reader.cpp)
metoz_test(test_nrt_reader unit/test_nrt_reader.cpp)
metoz_test(test_resample unit/test_resample.cpp)
metoz_test(test_ozone_correction unit/test_ozone_correction.cpp)
metoz_internal_test(test_residency unit/test_residency.cpp)

# Readers of CF netCDF and GRIB2 files: file kinds, catalogs, one time step
# at a time, units and times, refusals.  White-box: the readers are internal.
metoz_internal_test(test_formats_netcdf unit/test_formats_netcdf.cpp)
metoz_internal_test(test_formats_grib unit/test_formats_grib.cpp)
metoz_internal_test(test_formats_refusals unit/test_formats_refusals.cpp)
metoz_internal_test(test_formats_units unit/test_formats_units.cpp)
metoz_internal_test(test_formats_producers unit/test_formats_producers.cpp)

# Truncated and damaged netCDF files, refused before netCDF-C and HDF5 read
# them, and contents refused rather than misread.
metoz_internal_test(test_damaged_files unit/test_damaged_files.cpp)

# The thread's read buffer, kept and released.
metoz_internal_test(test_formats_scratch unit/test_formats_scratch.cpp)
