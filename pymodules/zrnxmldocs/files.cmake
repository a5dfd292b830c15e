# files of pymodules/zrnxmldocs/: the windows and data module of the extension module
# (its import entry, zrnxmldocs_module.cpp, is the module's own file: ../CMakeLists.txt)
find_path(QSCINTILLA_INCLUDE_DIR Qsci/qsciscintilla.h PATHS /usr/include/x86_64-linux-gnu/qt6 REQUIRED)
find_library(QSCINTILLA_LIBRARY qscintilla2_qt6 REQUIRED)
qt_add_resources(XMLDOCS_RESOURCES zrnxmldocs/xmldocs.qrc)
set_source_files_properties(${XMLDOCS_RESOURCES} PROPERTIES
  SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
list(APPEND XMLDOCS_SOURCES
  ${XMLDOCS_RESOURCES}
  zrnxmldocs/xmldocsintf.h
  zrnxmldocs/xmldocs_data.h zrnxmldocs/xmldocs_data.cpp
  zrnxmldocs/pymenumanager.h zrnxmldocs/pymenumanager.cpp
  zrnxmldocs/pybasexmledit.h zrnxmldocs/pybasexmledit.cpp
  zrnxmldocs/xml_view.h zrnxmldocs/xml_view.cpp
  zrnxmldocs/pydocumentselect.h zrnxmldocs/pydocumentselect.cpp
  zrnxmldocs/xmltreepath.h zrnxmldocs/xmltreepath.cpp
  zrnxmldocs/xmldataset.h zrnxmldocs/xmldataset.cpp
  zrnxmldocs/zrn_xmltree.h zrnxmldocs/zrn_xmltree.cpp zrnxmldocs/zrn_xmltreeedit.cpp
  zrnxmldocs/zrn_xmltreerows.cpp
  zrnxmldocs/xsderrors.h zrnxmldocs/xsderrors.cpp
  zrnxmldocs/pytabxmledit.h zrnxmldocs/pytabxmledit.cpp
  zrnxmldocs/xnodecontrols.h zrnxmldocs/xnodecontrols.cpp
  zrnxmldocs/xnodeeditors.h zrnxmldocs/xnodeeditors.cpp
  zrnxmldocs/bigmemoeditor.h zrnxmldocs/bigmemoeditor.cpp
  zrnxmldocs/zrntree.h zrnxmldocs/zrntree.cpp
  zrnxmldocs/zrnxml_tablemanager.h zrnxmldocs/zrnxml_tablemanager.cpp
  zrnxmldocs/pyxmleditors.h zrnxmldocs/pyxmleditors.cpp
  zrnxmldocs/pynodebutton.h zrnxmldocs/pynodebutton.cpp
  zrnxmldocs/pyxmlpropeditors.h zrnxmldocs/pyxmlpropeditors.cpp
  zrnxmldocs/pyxmleditprop.h zrnxmldocs/pyxmleditprop.cpp
  zrnxmldocs/pyxmledit.h zrnxmldocs/pyxmledit.cpp
  zrnxmldocs/zrnxmldocs.h zrnxmldocs/zrnxmldocs.cpp)
set(XMLDOCS_PRIVATE_LIBS ${QSCINTILLA_LIBRARY})
list(APPEND PYMODULES_TESTS
  tests/zrnxmldocs_test.cpp
  tests/xmltreegrid_test.cpp
  tests/xmltreefakes.h
  tests/xmltreeediting_test.cpp
  tests/tabxmledit_test.cpp
  tests/xmledit_test.cpp
  tests/xmledit_program_test.cpp)
