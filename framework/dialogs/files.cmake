list(APPEND FRAMEWORK_SOURCES
  dialogs/zrn_dialogs.h dialogs/zrn_dialogs.cpp)

# The settings profile chooser.
list(APPEND FRAMEWORK_SOURCES
  dialogs/profile_manager.h dialogs/profile_manager.cpp)
list(APPEND FRAMEWORK_TESTS
  tests/profile_manager_test.cpp)
