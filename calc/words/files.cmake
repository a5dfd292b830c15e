# files of calc/words/: whole numbers spelled in Russian words for the printed amounts
list(APPEND CALC_SOURCES
  words/numberwords.h words/numberwords.cpp)
list(APPEND CALC_TESTS
  tests/numberwords_test.cpp)
