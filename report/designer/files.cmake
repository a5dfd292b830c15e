# files of report/designer/: the program's layout editor of a template page
list(APPEND PRINTING_SOURCES
  designer/zrndesigner.h designer/zrndesigner.cpp)
list(APPEND PRINTING_TESTS
  tests/zrndesigner_test.cpp)
