# files of reference/modules/: the nomenclature module and the rate archive
list(APPEND REFERENCE_SOURCES
  modules/tnvedmanager.h modules/tnvedmanager.cpp)
list(APPEND REFERENCE_TESTS
  tests/tnvedmanager_test.cpp)
