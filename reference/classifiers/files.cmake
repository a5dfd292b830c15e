# files of reference/classifiers/: the reference tables and the reference-data module
list(APPEND REFERENCE_SOURCES
  classifiers/dm_nsi.h classifiers/dm_nsi.cpp)
list(APPEND REFERENCE_TESTS
  tests/dm_nsi_test.cpp)
