# files of calc/bridge/: the host side of the scripts' calculation objects and the protocol window
list(APPEND CALC_SOURCES
  bridge/pycalcobj.h bridge/pycalcobj.cpp
  bridge/calclog.h bridge/calclog.cpp
  bridge/pyfields.h bridge/pyfields.cpp)
list(APPEND CALC_TESTS
  tests/calctestsupport.h tests/pycalcobj_test.cpp tests/pyfields_test.cpp)
