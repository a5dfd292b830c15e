# files of data/modules/: the base data module and its routines
list(APPEND DATA_SOURCES
  modules/zrn_datamodule.h modules/zrn_datamodule.cpp)
list(APPEND DATA_TESTS
  tests/datamodule_test.cpp)
