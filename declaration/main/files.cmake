# files of declaration/main/: the main window, its window dispatcher and host interfaces

# The window classes the dispatcher knows, and what the main window asks of other parts.
list(APPEND DECLARATION_SOURCES
  main/windowclasses.h main/windowclasses.cpp
  main/mainservices.h main/mainservices.cpp)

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
  tests/main_dispatcher_test.cpp
  tests/main_hostintf_test.cpp
  tests/main_window_test.cpp)
