# Near-real-time path: file periods, bracketing, the near-real-time reader,
# longitude resampling, the ozone correction and whole requests on
# near-real-time files.
metoz_test(test_file_time test_file_time.cpp)
metoz_test(test_bracketing test_bracketing.cpp)
metoz_test(test_nrt_reader test_nrt_reader.cpp)
metoz_test(test_resample test_resample.cpp)
metoz_test(test_ozone_correction test_ozone_correction.cpp)
metoz_test(test_request_nrt test_request_nrt.cpp)
