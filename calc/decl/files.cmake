# files of calc/decl/: the payment calculation of a customs declaration
list(APPEND CALC_SOURCES
  decl/declcalc.h decl/declcalc.cpp
  decl/dtssheets.h decl/dtssheets.cpp)
list(APPEND CALC_TESTS
  tests/declcalc_test.cpp tests/defaultcalc_db_test.cpp tests/defaultcalc_test.cpp
  tests/dtssheets_test.cpp)
