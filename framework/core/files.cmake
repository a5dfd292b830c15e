# files of framework/core/: what every other folder of the framework rests on,
# needing the platform alone.

# Window handles, the host's server object, host service interfaces and the window kinds.
list(APPEND FRAMEWORK_SOURCES
  core/windowhandles.h core/windowhandles.cpp
  core/hostserver.h core/hostserver.cpp
  core/zrn_hostintf.h
  core/windowkind.h)

# Image lists.
list(APPEND FRAMEWORK_SOURCES
  core/imagelist.h core/imagelist.cpp)

# The settings file Data3.ini and the INI class under it.
list(APPEND FRAMEWORK_SOURCES
  core/inifile.h core/inifile.cpp
  core/data3ini.h core/data3ini.cpp)
list(APPEND FRAMEWORK_TESTS
  tests/data3ini_test.cpp)
