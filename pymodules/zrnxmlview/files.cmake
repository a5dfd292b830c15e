# files of pymodules/zrnxmlview/: the XML viewer (its tree and schema bridge, its window)
list(APPEND PYEXCHANGE_SOURCES
  zrnxmlview/xmlviewtree.h zrnxmlview/xmlviewtree.cpp
  zrnxmlview/frmxmlview.h zrnxmlview/frmxmlview.cpp
  zrnxmlview/zrnxmlview.h zrnxmlview/zrnxmlview.cpp)
list(APPEND PYEXCHANGE_MODULES zrnxmlview)
list(APPEND PYMODULES_TESTS
  tests/xmlview_test.cpp)
