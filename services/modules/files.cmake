# files of services/modules/

# The module kit: the module base, event subscriptions and the module file's
# entry points. Static and position-independent: every module file links its
# own copy (each binary keeps its own factories and service cache), and so
# does the services library.
add_library(decldesk_modulekit STATIC
  ${CMAKE_CURRENT_LIST_DIR}/comobjectfactory.h ${CMAKE_CURRENT_LIST_DIR}/comobjectfactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zrnevent.h ${CMAKE_CURRENT_LIST_DIR}/zrnevent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zrnmodule.h ${CMAKE_CURRENT_LIST_DIR}/zrnmodule.cpp)
target_include_directories(decldesk_modulekit PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(decldesk_modulekit PUBLIC decldesk_platform Qt6::Core)
set_target_properties(decldesk_modulekit PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

list(APPEND SERVICES_SOURCES
  modules/zrn_stringsintf.h
  modules/zrn_tlb.h
  modules/zrn_serverintf.h
  modules/modulesintf.h
  modules/programfolder.h modules/programfolder.cpp
  modules/appserver.h modules/appserver.cpp
  modules/moduleinfo.h modules/moduleinfo.cpp)
list(APPEND SERVICES_LIBS decldesk_modulekit)
list(APPEND SERVICES_PRIVATE_LIBS ${CMAKE_DL_LIBS})
list(APPEND SERVICES_TESTS
  tests/zrnmodule_test.cpp
  tests/appserver_test.cpp
  tests/moduleinfo_test.cpp)

# Loader fixtures are defined once the test executable exists.
cmake_language(DEFER CALL include ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/modules/fixtures.cmake)
