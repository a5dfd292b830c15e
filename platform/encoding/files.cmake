list(APPEND PLATFORM_SOURCES
  encoding/codepage.h encoding/codepage.cpp encoding/codepage_tables_p.h)
list(APPEND PLATFORM_TESTS
  tests/codepage_test.cpp)
