# files of services/startup/
list(APPEND SERVICES_SOURCES
  startup/browserstart.h startup/browserstart.cpp
  startup/browserloader.h startup/browserloader.cpp
  startup/startup.h startup/startup.cpp)
list(APPEND SERVICES_TESTS
  tests/splash_test.cpp
  tests/startup_test.cpp)
