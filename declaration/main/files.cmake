# files of declaration/main/: the main window, its window dispatcher and host interfaces,
# the declaration list, its window and commands

# The window classes the dispatcher knows, and what the main window asks of other parts.
list(APPEND DECLARATION_SOURCES
  main/windowclasses.h main/windowclasses.cpp
  main/mainservices.h main/mainservices.cpp
  main/clientregister.h main/clientregister.cpp
  main/sheetservices.h main/sheetservices.cpp
  main/doccreation.h main/doccreation.cpp)

# The main window: start-up and module registration, menus and tool bar, the
# dispatcher and the host interfaces.
list(APPEND DECLARATION_SOURCES
  main/mainintf.h
  main/mainform.h main/mainform.cpp
  main/mainmenus.cpp
  main/dispatcher.cpp
  main/hostintf.cpp)
list(APPEND DECLARATION_TESTS
  tests/main_support.h
  tests/program_fixture.h
  tests/main_dispatcher_test.cpp
  tests/main_hostintf_test.cpp
  tests/main_window_test.cpp)

# The list window, the new declaration and the change of type.
list(APPEND DECLARATION_SOURCES
  main/listintf.h
  main/lstgtd.h main/lstgtd.cpp
  main/listdelegates_p.h main/listdelegates.cpp
  main/newdecl.h main/newdecl.cpp
  main/copymanager.h main/copymanager.cpp main/listcopy.cpp
  main/listcommands.h main/listcommands.cpp main/listarchive.cpp
  main/archdialogs.h main/archdialogs.cpp
  main/releasedate.h main/releasedate.cpp)
list(APPEND DECLARATION_TESTS
  tests/listwindow_test.cpp
  tests/copymanager_test.cpp)
list(APPEND DECLARATION_TESTS
  tests/newdecl_test.cpp)

# The find dialog of the data grids.
list(APPEND DECLARATION_SOURCES
  main/gridfinddlg.h main/gridfinddlg.cpp)
list(APPEND DECLARATION_TESTS
  tests/gridfind_test.cpp)

# The list in the program: its window class and the main window's list services.
list(APPEND DECLARATION_SOURCES
  main/listwiring.h main/listwiring.cpp
  main/sheetpickers.h main/sheetpickers.cpp)
list(APPEND DECLARATION_TESTS
  tests/listwiring_test.cpp
  tests/program_run_test.cpp
  tests/program_display_test.cpp)
