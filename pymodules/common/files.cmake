# files of pymodules/common/: the library every extension module links
list(APPEND PYMODULES_SOURCES
  common/pyhostbinding.h common/pyhostbinding.cpp
  common/pywrap.h common/pywrap.cpp
  common/pyevents.h common/pyevents.cpp
  common/pyextmodule.h common/pyextmodule.cpp)
# pybind11 includes Python's headers, which must come before the standard ones
set_source_files_properties(common/pywrap.cpp common/pyextmodule.cpp PROPERTIES
  SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
list(APPEND PYMODULES_TESTS
  tests/pyevents_test.cpp
  tests/pyextmodule_test.cpp)
