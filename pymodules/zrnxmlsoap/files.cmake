# files of pymodules/zrnxmlsoap/: the exchange module's data module, about window
# and resources, and what the exchange, archive and viewer modules add to the
# common frame (their import entries are the modules' own files: ../CMakeLists.txt)
qt_add_resources(PYEXCHANGE_RESOURCES zrnxmlsoap/pyexchange.qrc)
set_source_files_properties(${PYEXCHANGE_RESOURCES} PROPERTIES
  SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
list(APPEND PYEXCHANGE_SOURCES
  ${PYEXCHANGE_RESOURCES}
  zrnxmlsoap/pyexchange_global.h
  zrnxmlsoap/pymodulecalls.h
  zrnxmlsoap/pyscriptevents.h zrnxmlsoap/pyscriptevents.cpp
  zrnxmlsoap/pytablesmodule.h
  zrnxmlsoap/pyscriptform.h zrnxmlsoap/pyscriptform.cpp
  zrnxmlsoap/xmlsoap_data.h zrnxmlsoap/xmlsoap_data.cpp
  zrnxmlsoap/zrnxmlsoap.h zrnxmlsoap/zrnxmlsoap.cpp)
list(APPEND PYEXCHANGE_MODULES zrnxmlsoap)
list(APPEND PYMODULES_TESTS
  tests/zrnxmlsoap_test.cpp)
