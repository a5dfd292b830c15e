# files of framework/dialogs/

# The dialog service, the task dialog and the message family.
list(APPEND FRAMEWORK_SOURCES
  dialogs/zrn_taskdialogintf.h
  dialogs/zrn_nsiintf.h
  dialogs/dialogservice.h dialogs/dialogservice.cpp
  dialogs/taskdialog.h dialogs/taskdialog.cpp
  dialogs/zrn_dialogs.h dialogs/zrn_dialogs.cpp)

# The settings profile chooser.
list(APPEND FRAMEWORK_SOURCES
  dialogs/profile_manager.h dialogs/profile_manager.cpp)
list(APPEND FRAMEWORK_TESTS
  tests/profile_manager_test.cpp)
list(APPEND FRAMEWORK_TESTS
  tests/msgdlg_test.cpp
  tests/taskdialog_test.cpp)

# The replace dialog, the workflow questions and the about box.
list(APPEND FRAMEWORK_SOURCES
  dialogs/replacedlg.h dialogs/replacedlg.cpp
  dialogs/workflowdlgs.h dialogs/workflowdlgs.cpp)
list(APPEND FRAMEWORK_TESTS
  tests/replace_test.cpp
  tests/workflow_test.cpp)
list(APPEND FRAMEWORK_SOURCES
  dialogs/about.h dialogs/about.cpp)
list(APPEND FRAMEWORK_TESTS
  tests/about_test.cpp)
