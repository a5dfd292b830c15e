# files of exchange/scripts/: the host functions of the map and exchange
# scripts, the dictionary selection through the scripts and the adjustment
# correction data
list(APPEND EXCHANGE_SOURCES
  scripts/scripthost.h scripts/scripthost.cpp
  scripts/nsiselect.h scripts/nsiselect.cpp
  scripts/correcteddata.h scripts/correcteddata.cpp)

list(APPEND EXCHANGE_TESTS
  tests/scripthost_test.cpp
  tests/nsiselect_test.cpp
  tests/correcteddata_test.cpp
  tests/scriptprogram_test.cpp)
