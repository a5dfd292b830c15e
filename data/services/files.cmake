# files of data/services/: exchange alias, currency rates, goods-item lists
list(APPEND DATA_SOURCES
  services/zrn_dbtools.h services/zrn_dbtools.cpp
  services/doblists.h services/doblists.cpp)
list(APPEND DATA_TESTS
  tests/cdsops_fakemanager.h
  tests/cdsops_test.cpp
  tests/currency_rates_test.cpp
  tests/goodslist_test.cpp)
