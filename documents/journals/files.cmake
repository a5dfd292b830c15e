# files of documents/journals/: the delivery journals' data module
list(APPEND DOCUMENTS_SOURCES
  journals/dm_deliverylogs.h journals/dm_deliverylogs.cpp)
list(APPEND DOCUMENTS_TESTS
  tests/dm_deliverylogs_test.cpp)
