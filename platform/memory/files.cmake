# The process heap: its settings and the pages mapped ahead at start.
list(APPEND PLATFORM_SOURCES
  memory/startheap.h memory/startheap.cpp)
list(APPEND PLATFORM_TESTS
  tests/startheap_test.cpp)
