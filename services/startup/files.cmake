# files of services/startup/
list(APPEND SERVICES_SOURCES
  startup/cmdline.h startup/cmdline.cpp
  startup/application.h startup/application.cpp
  startup/help.h startup/help.cpp
  startup/browserstart.h startup/browserstart.cpp
  startup/startup.h startup/startup.cpp)
list(APPEND SERVICES_TESTS
  tests/cmdline_test.cpp
  tests/splash_test.cpp
  tests/startup_test.cpp)
