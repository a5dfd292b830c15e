# files of calc/fees/: the recycling fee of the vehicle cards
list(APPEND CALC_SOURCES
  fees/utilfees.h fees/utilfees.cpp)
list(APPEND CALC_TESTS
  tests/utilfees_test.cpp tests/defaultscripts_test.cpp)
