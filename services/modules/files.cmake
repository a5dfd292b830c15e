# files of services/modules/

list(APPEND SERVICES_SOURCES
  modules/programfolder.h modules/programfolder.cpp
  modules/appserver.h modules/appserver.cpp
  modules/modulepreload.h modules/modulepreload.cpp
  modules/moduleinfo.h modules/moduleinfo.cpp)
list(APPEND SERVICES_LIBS decldesk_modulekit)
list(APPEND SERVICES_PRIVATE_LIBS ${CMAKE_DL_LIBS})
list(APPEND SERVICES_TESTS
  tests/zrnmodule_test.cpp
  tests/appserver_test.cpp
  tests/moduleinfo_test.cpp)

# Loader fixtures are defined once the test executable exists.
cmake_language(DEFER CALL include ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/modules/fixtures.cmake)
