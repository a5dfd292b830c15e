# files of calc/payorders/: the payment documents of a declaration
list(APPEND CALC_SOURCES
  payorders/payorders.h payorders/payorders.cpp
  payorders/docnumber.h payorders/docnumber.cpp
  payorders/fmpp_edit.h payorders/fmpp_edit.cpp)
list(APPEND CALC_TESTS
  tests/payorders_test.cpp tests/payorders_db_test.cpp)
