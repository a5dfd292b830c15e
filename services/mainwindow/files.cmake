# files of services/mainwindow/

# The splash window, the snapshot control and panels, the script status bar,
# the application window base and the main window base.
list(APPEND SERVICES_SOURCES
  mainwindow/title.h mainwindow/title.cpp
  mainwindow/zrn_topcontrol.h mainwindow/zrn_topcontrol.cpp
  mainwindow/zrn_panels.h mainwindow/zrn_panels.cpp
  mainwindow/pystatusbar.h mainwindow/pystatusbar.cpp
  mainwindow/zrn_appwindow.h mainwindow/zrn_appwindow.cpp
  mainwindow/zrn_apperrors.h mainwindow/zrn_apperrors.cpp
  mainwindow/zrn_mainwindow.h mainwindow/zrn_mainwindow.cpp
  mainwindow/startpainthold.h mainwindow/startpainthold.cpp
  ${PROJECT_SOURCE_DIR}/resources/images/mainwindow_images.qrc)
list(APPEND SERVICES_TESTS
  tests/appwindow_support.h
  tests/appwindow_test.cpp
  tests/mainwindow_support.h
  tests/mainwindow_test.cpp
  tests/startpainthold_test.cpp)
