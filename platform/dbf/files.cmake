# files of platform/dbf/
list(APPEND PLATFORM_SOURCES
  dbf/tablefile_p.h dbf/tablefile.cpp
  dbf/dbftable.h dbf/dbftable.cpp
  dbf/dbffield_p.h dbf/dbffield.cpp
  dbf/dbfmemo_p.h dbf/dbfmemo.cpp
  dbf/paradoxtable.h dbf/paradoxtable.cpp)
list(APPEND PLATFORM_TESTS
  tests/dbf_table_test.cpp
  tests/dbf_corruption_test.cpp
  tests/paradox_table_test.cpp
  tests/dbf_paradox_batch_test.cpp)
