list(APPEND PLATFORM_SOURCES
  com/guid.h com/guid.cpp
  com/hresult.h
  com/unknwn.h
  com/comptr.h
  error/zrnerror.h error/zrnerror.cpp)
list(APPEND PLATFORM_TESTS
  tests/com_test.cpp)
