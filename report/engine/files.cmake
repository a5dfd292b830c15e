# files of report/engine/: the report engine
list(APPEND PRINTING_SOURCES
  engine/frxobjects.h engine/frxobjects.cpp
  engine/frxproperties_p.h
  engine/frxdataset.h engine/frxdataset.cpp
  engine/frxfunctions.h engine/frxfunctions.cpp
  engine/frxexpr.h engine/frxexpr.cpp
  engine/frxprepared.h engine/frxprepared.cpp
  engine/frxtemplate.h engine/frxtemplate.cpp
  engine/frxengine.h engine/frxengine.cpp
  engine/frxrender.h engine/frxrender.cpp
  engine/frxpreview.h engine/frxpreview.cpp)
list(APPEND PRINTING_PRIVATE_LIBS PkgConfig::QRENCODE)
list(APPEND PRINTING_TESTS
  tests/frxobjects_test.cpp
  tests/frxexpr_test.cpp
  tests/frxengine_test.cpp)
