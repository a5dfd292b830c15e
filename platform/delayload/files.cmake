# Delay-loaded libraries: shared libraries opened at their first use.
list(APPEND PLATFORM_SOURCES
  delayload/delayload.h delayload/delayload.cpp)
list(APPEND PLATFORM_TESTS
  tests/delayload_test.cpp)
