# files of services/app/: the application object and its window interface, the
# command line and the help pages, which the main window, the start and the
# workplace transfer all use.
list(APPEND SERVICES_SOURCES
  app/zrn_appwindowintf.h
  app/cmdline.h app/cmdline.cpp
  app/application.h app/application.cpp
  app/help.h app/help.cpp)
list(APPEND SERVICES_TESTS
  tests/cmdline_test.cpp)
