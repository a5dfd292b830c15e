# files of reference/currency/: currency rates, their window, converter and module
list(APPEND REFERENCE_SOURCES
  currency/currencyratesloader.h
  currency/dm_val.h currency/dm_val.cpp
  currency/fmvaluta.h currency/fmvaluta.cpp
  currency/fmconversion.h currency/fmconversion.cpp
  currency/valutamanager.h currency/valutamanager.cpp
  currency/ratechart.h currency/ratechartloader.cpp
  ${PROJECT_SOURCE_DIR}/resources/reference/currency/currency.qrc)
# the rate history's chart: Qt Charts in a library of its own, loaded by the
# first window that draws a chart (currency/ratechart.h)
find_package(Qt6 6.4 REQUIRED COMPONENTS Charts)
decldesk_add_library(decldesk_ratechart
  SOURCES currency/ratechart.h currency/ratechart.cpp
  LIBS Qt6::Widgets
  PRIVATE_LIBS Qt6::Charts)
list(APPEND REFERENCE_TESTS
  tests/currency_fixture.h
  tests/ratefiles.h
  tests/dm_val_test.cpp
  tests/currency_scripts_test.cpp
  tests/fmvaluta_test.cpp
  tests/dm_val_pg_test.cpp)
