# files of calc/decl/: the payment calculation of a customs declaration
list(APPEND CALC_SOURCES
  decl/declcalc.h decl/declcalc.cpp
  decl/calcconfig.h decl/calcconfig.cpp
  decl/declcalcsteps.h decl/declcalcsteps.cpp
  decl/dtssheets.h decl/dtssheets.cpp
  decl/paymentwindows.h decl/paymentwindows.cpp)
list(APPEND CALC_TESTS
  tests/calcconfig_test.cpp tests/calcprogram_test.cpp tests/declcalc_test.cpp tests/declcalcsteps_test.cpp tests/defaultcalc_db_test.cpp tests/defaultcalc_test.cpp
  tests/dtssheets_test.cpp tests/paymentwindows_test.cpp)
