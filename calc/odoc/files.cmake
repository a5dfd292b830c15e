# files of calc/odoc/: the declaration's own commercial documents
list(APPEND CALC_SOURCES
  odoc/odoc.h odoc/odoc.cpp
  odoc/odocdecl.h odoc/odocdecl.cpp
  odoc/fmodoc.h odoc/fmodoc.cpp)
list(APPEND CALC_TESTS
  tests/odoc_test.cpp tests/odocdecl_test.cpp tests/storedrows.h)
