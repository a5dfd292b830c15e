# The embedded interpreter: Debian's CPython 3.11 (never a user's pyenv or venv
# interpreter, whose library the program would not find on another machine).
if(EXISTS /usr/bin/python3.11)
  set(Python3_EXECUTABLE /usr/bin/python3.11)
  set(Python_EXECUTABLE /usr/bin/python3.11)
endif()
set(Python3_FIND_VIRTUALENV STANDARD)
find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter Development.Embed)
set(PYBIND11_FINDPYTHON ON)
find_package(pybind11 CONFIG REQUIRED)
execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.base_prefix)"
  OUTPUT_VARIABLE DECLDESK_PYTHON_HOME OUTPUT_STRIP_TRAILING_WHITESPACE)

# The bridge's host side; its interpreter's side is the library decldesk_pyengine
# (services/CMakeLists.txt), the one that links Python, opened with the interpreter.
list(APPEND SERVICES_SOURCES
  python/pybridge.h python/pybridge.cpp python/pyengine_p.h)
set(PYENGINE_SOURCES python/pyengine_p.h python/pyengine.cpp)
list(APPEND SERVICES_TESTS
  tests/pybridge_test.cpp)
set_source_files_properties(python/pyengine.cpp PROPERTIES
  COMPILE_DEFINITIONS "DECLDESK_PYTHON_HOME=\"${DECLDESK_PYTHON_HOME}\""
  SKIP_UNITY_BUILD_INCLUSION ON
  SKIP_PRECOMPILE_HEADERS ON)
set_source_files_properties(tests/pybridge_test.cpp PROPERTIES
  COMPILE_DEFINITIONS "DECLDESK_PYTHON_HOME_FOR_TESTS=\"${DECLDESK_PYTHON_HOME}\"")
# the interpreter finalised and started again under the bridge: Python's own API
list(APPEND SERVICES_TESTS
  tests/pybridgerestart_test.cpp)
list(APPEND SERVICES_TEST_LIBS pybind11::embed)
set_source_files_properties(tests/pybridgerestart_test.cpp PROPERTIES
  SKIP_UNITY_BUILD_INCLUSION ON
  SKIP_PRECOMPILE_HEADERS ON)
list(APPEND SERVICES_SOURCES
  python/pyhandles.h python/pyhandles.cpp
  python/pyevents.h python/pyevents.cpp)
list(APPEND SERVICES_TESTS
  tests/pyevents_test.cpp)

# The host's script functions, unload maps, the script channel and the start of the script host.
list(APPEND SERVICES_SOURCES
  python/scripthostintf.h
  python/pyhostservices_p.h
  python/zrn_unloadmap.h python/zrn_unloadmap.cpp
  python/pyunload.h python/pyunload.cpp
  python/pyhost.h python/pyhost.cpp python/pystartupfuncs.cpp
  python/pymenus.h python/pymenus.cpp
  python/pynsi.cpp
  python/pymoduleinfo.cpp
  python/pywaitfor.cpp
  python/pydataset.h python/pydataset.cpp
  python/scriptsync.h python/scriptsync.cpp)
list(APPEND SERVICES_TESTS
  tests/unloadmap_test.cpp
  tests/pyhostfuncs_test.cpp
  tests/pyscriptfuncs_test.cpp
  tests/pynsi_test.cpp
  tests/pysync_test.cpp)
# the database manager's script module
list(APPEND SERVICES_SOURCES
  python/pydbmanager.h python/pydbmanager.cpp)
list(APPEND SERVICES_TESTS
  tests/pydbmanager_test.cpp)
# the host-side helpers over the scripts' data (unload name, data-import procedures, dicts into records)
list(APPEND SERVICES_SOURCES
  python/pyhostdata.h python/pyhostdata.cpp)
