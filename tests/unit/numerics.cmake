# Tables of cases for the numerical and calendar routines.
metoz_test(numerics_test
  unit/test_spaceint.cpp
  unit/test_timeint.cpp
  unit/test_dataintp.cpp
  unit/test_interpolate.cpp
  unit/test_cell_location.cpp
  unit/test_calendar.cpp)
