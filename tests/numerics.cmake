# Tables of cases for the numerical and calendar routines.
metoz_test(numerics_test
  test_spaceint.cpp
  test_timeint.cpp
  test_dataintp.cpp
  test_interpolate.cpp
  test_cell_location.cpp
  test_calendar.cpp)
