# files of framework/forms/

# The settings file Data3.ini and the INI class under it.
list(APPEND FRAMEWORK_SOURCES
  forms/inifile.h forms/inifile.cpp
  forms/data3ini.h forms/data3ini.cpp)
list(APPEND FRAMEWORK_TESTS
  tests/data3ini_test.cpp)
