# files of platform/modulekit/: the host interfaces every library and module
# file shares, and the module kit.

list(APPEND PLATFORM_SOURCES
  modulekit/zrn_stringsintf.h
  modulekit/zrn_tlb.h
  modulekit/zrn_cefintf.h
  modulekit/zrn_configstamp.h
  modulekit/zrn_serverintf.h
  modulekit/zrn_updateintf.h
  modulekit/modulesintf.h)

# The module kit: the module base, event subscriptions and the module file's
# entry points. Static and position-independent: every module file links its
# own copy (each binary keeps its own factories and service cache), and so
# do the data and services libraries.
add_library(decldesk_modulekit STATIC
  ${CMAKE_CURRENT_LIST_DIR}/comobjectfactory.h ${CMAKE_CURRENT_LIST_DIR}/comobjectfactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zrnevent.h ${CMAKE_CURRENT_LIST_DIR}/zrnevent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zrnmodule.h ${CMAKE_CURRENT_LIST_DIR}/zrnmodule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zrnautoload.h ${CMAKE_CURRENT_LIST_DIR}/zrnautoload.cpp)
target_include_directories(decldesk_modulekit PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(decldesk_modulekit PUBLIC decldesk_platform Qt6::Core)
set_target_properties(decldesk_modulekit PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
