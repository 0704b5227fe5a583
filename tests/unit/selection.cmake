# The choice of files: file periods and bracketing.
metoz_test(test_file_time unit/test_file_time.cpp)
metoz_test(test_bracketing unit/test_bracketing.cpp)
