# HDF access, the climatology reader, buffer residency and the climatology
# request path.
metoz_test(test_hdf_access test_hdf_access.cpp)
metoz_test(test_climatology_reader test_climatology_reader.cpp)
metoz_internal_test(test_residency test_residency.cpp)
metoz_internal_test(test_request_climatology test_request_climatology.cpp)
