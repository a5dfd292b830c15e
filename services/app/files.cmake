# files of services/app/: the application object, the command line and the
# help pages, which the main window and the start both use.
list(APPEND SERVICES_SOURCES
  app/cmdline.h app/cmdline.cpp
  app/application.h app/application.cpp
  app/help.h app/help.cpp)
list(APPEND SERVICES_TESTS
  tests/cmdline_test.cpp)
