# files of data/manager/: the database manager and its table list
list(APPEND DATA_SOURCES
  manager/tablelist.h manager/tablelist.cpp
  manager/zrn_dbmanagerreg.h
  manager/zrn_dbmanager_config.h manager/zrn_dbmanager_config.cpp
  manager/structureupdate.cpp
  manager/shippeddb.h manager/shippeddb.cpp
  manager/updateconfig.h manager/updateconfig.cpp)
list(APPEND DATA_TESTS
  tests/dbmanager_tablelist_test.cpp
  tests/dbmanager_fixture.h
  tests/dbmanager_update_test.cpp
  tests/sqlitefile_test.cpp)
