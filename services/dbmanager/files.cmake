# files of services/dbmanager/: the host's database manager module
list(APPEND SERVICES_SOURCES
  dbmanager/dbmanager.h dbmanager/dbmanager.cpp)
list(APPEND SERVICES_TESTS
  tests/dbmanager_module_test.cpp)
