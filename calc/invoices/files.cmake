# files of calc/invoices/: the broker's invoices and their numbers
list(APPEND CALC_SOURCES
  invoices/factura.h invoices/factura.cpp)
list(APPEND CALC_TESTS
  tests/factura_test.cpp)
