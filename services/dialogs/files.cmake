# files of services/dialogs/

# The script dialogs and the distribution calls of the business scripts.
list(APPEND SERVICES_SOURCES
  dialogs/scriptdialogs.h dialogs/scriptdialogs.cpp
  dialogs/textdialog.h dialogs/textdialog.cpp)
list(APPEND SERVICES_TESTS
  tests/scriptdlg_test.cpp
  tests/textdialog_test.cpp)
