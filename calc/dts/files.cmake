# files of calc/dts/: the customs value declaration's payments: the formula
# parser, the DTS kinds, the calculation in currencies, the archive and viewer
list(APPEND CALC_SOURCES
  dts/mathparser.h dts/mathparser.cpp
  dts/dtskinds.h dts/dtskinds.cpp
  dts/dtscalc.h dts/dtscalc.cpp
  dts/dtsviewer.h dts/dtsviewer.cpp
  dts/dtsdetails.h dts/dtsdetails.cpp)
list(APPEND CALC_TESTS
  tests/mathparser_test.cpp tests/dtskinds_test.cpp tests/dtscalc_test.cpp tests/dtsviewer_test.cpp
  tests/dtscalc_db_test.cpp)
