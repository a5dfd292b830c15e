# files of calc/d47/: the additions to box 47 of a goods item
list(APPEND CALC_SOURCES
  d47/d47calc.h d47/d47calc.cpp
  d47/fmlistd47.h d47/fmlistd47.cpp)
list(APPEND CALC_TESTS
  tests/d47calc_test.cpp)
