# files of data/manager/: the database manager and its table list
list(APPEND DATA_SOURCES
  manager/tablelist.h manager/tablelist.cpp)
list(APPEND DATA_TESTS
  tests/dbmanager_tablelist_test.cpp)
