# files of framework/windows/

# Window handles, the host's server object, host service interfaces and the window kinds.
list(APPEND FRAMEWORK_SOURCES
  windows/windowhandles.h windows/windowhandles.cpp
  windows/hostserver.h windows/hostserver.cpp
  windows/zrn_hostintf.h
  windows/windowkind.h)

# Embeddable windows, the window history, the dock panel and the window helpers.
list(APPEND FRAMEWORK_SOURCES
  windows/zrn_windowintf.h
  windows/zrn_window.h windows/zrn_window.cpp
  windows/windowhistory.h windows/windowhistory.cpp
  windows/dockpanel.h windows/dockpanel.cpp
  windows/zrn_windows.h windows/zrn_windows.cpp)
list(APPEND FRAMEWORK_TESTS
  tests/window_test.cpp
  tests/history_test.cpp
  tests/dock_test.cpp)

# Document windows, the detailed document, the tool frame, the MDI frame
# and the balloon hint they show.
list(APPEND FRAMEWORK_SOURCES
  windows/zrn_documentintf.h
  windows/balloonhint.h windows/balloonhint.cpp
  windows/zrn_documentwindow.h windows/zrn_documentwindow.cpp
  windows/zrn_detaileddocument.h windows/zrn_detaileddocument.cpp
  windows/toolframe.h windows/toolframe.cpp
  windows/mdiframe.h windows/mdiframe.cpp)
list(APPEND FRAMEWORK_TESTS
  tests/docwindow_test.cpp
  tests/mdiframe_test.cpp)
