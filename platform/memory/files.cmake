# The process heap: its settings and the pages mapped ahead at start.
list(APPEND PLATFORM_SOURCES
  memory/startheap.h memory/startheap.cpp)
# Whether the process leaves its teardown to its end.
list(APPEND PLATFORM_SOURCES
  memory/processend.h memory/processend.cpp)
list(APPEND PLATFORM_TESTS
  tests/startheap_test.cpp)
