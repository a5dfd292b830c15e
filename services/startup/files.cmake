# files of services/startup/
list(APPEND SERVICES_SOURCES
  startup/cmdline.h startup/cmdline.cpp)
list(APPEND SERVICES_TESTS
  tests/cmdline_test.cpp)
