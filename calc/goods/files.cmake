# files of calc/goods/: what a goods item takes over from the tariff when its code is applied
list(APPEND CALC_SOURCES
  goods/licenceletters.h goods/licenceletters.cpp
  goods/codeapply.h goods/codeapply.cpp)
list(APPEND CALC_TESTS
  tests/licenceletters_test.cpp tests/codeapply_test.cpp tests/codeapplywindow_test.cpp)
