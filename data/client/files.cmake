# files of data/client/: the client table and the connection alias
list(APPEND DATA_SOURCES
  client/zrnalias.h client/zrnalias.cpp
  client/aliasservers.h client/aliasservers.cpp
  client/cdstable.h client/cdstable.cpp client/cdstable_ops.cpp)
list(APPEND DATA_TESTS
  tests/cds_fixture.h
  tests/cds_table_test.cpp
  tests/cds_firstuse_test.cpp
  tests/alias_test.cpp)
# one write transaction around the applies of several tables
list(APPEND DATA_SOURCES
  client/cdstransaction.h client/cdstransaction.cpp)
# the query dataset
list(APPEND DATA_SOURCES
  client/cdsquery.h client/cdsquery.cpp)
list(APPEND DATA_TESTS
  tests/query_test.cpp)
