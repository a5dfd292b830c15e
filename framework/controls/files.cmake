# files of framework/controls/

# The program's own drawn controls, the bitmap check boxes, the box panel and
# the calendar dialog; their glyphs come from controls.qrc.
list(APPEND FRAMEWORK_SOURCES
  controls/glyphcheck.h controls/glyphcheck.cpp
  controls/btchkbox.h controls/btchkbox.cpp
  controls/zrn_controls.h controls/zrn_controls.cpp
  controls/zrn_buttonset.cpp
  controls/zrn_panelcontainer.cpp
  controls/gpanel.h controls/gpanel.cpp
  controls/cald.h controls/cald.cpp
  controls/checklistbox.h controls/checklistbox.cpp
  controls/controls.qrc)
list(APPEND FRAMEWORK_TESTS
  tests/bitmapcheck_test.cpp
  tests/ctl_test.cpp
  tests/boxpanel_test.cpp
  tests/calendar_test.cpp
  tests/checklistbox_test.cpp)
