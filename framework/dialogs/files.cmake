list(APPEND FRAMEWORK_SOURCES
  dialogs/zrn_dialogs.h dialogs/zrn_dialogs.cpp)
