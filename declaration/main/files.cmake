# files of declaration/main/: the declaration list, its window and commands

# The list data module and the services of other parts it calls.
list(APPEND DECLARATION_SOURCES
  main/listservices.h main/listservices.cpp
  main/listdata.h main/listdata.cpp)
list(APPEND DECLARATION_TESTS
  tests/list_fixture.h
  tests/listdata_test.cpp)

# The list window, the new declaration and the change of type.
list(APPEND DECLARATION_SOURCES
  main/listintf.h
  main/lstgtd.h main/lstgtd.cpp
  main/newdecl.h main/newdecl.cpp)
list(APPEND DECLARATION_TESTS
  tests/listwindow_test.cpp)
list(APPEND DECLARATION_TESTS
  tests/newdecl_test.cpp)

# The find dialog of the data grids.
list(APPEND DECLARATION_SOURCES
  main/gridfinddlg.h main/gridfinddlg.cpp)
list(APPEND DECLARATION_TESTS
  tests/gridfind_test.cpp)
