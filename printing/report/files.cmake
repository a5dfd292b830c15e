# files of printing/report/: the report engine
list(APPEND PRINTING_SOURCES
  report/frxobjects.h report/frxobjects.cpp
  report/frxproperties_p.h
  report/frxdataset.h report/frxdataset.cpp
  report/frxfunctions.h report/frxfunctions.cpp
  report/frxexpr.h report/frxexpr.cpp
  report/frxprepared.h report/frxprepared.cpp
  report/frxtemplate.h report/frxtemplate.cpp
  report/frxengine.h report/frxengine.cpp
  report/frxrender.h report/frxrender.cpp
  report/frxpreview.h report/frxpreview.cpp)
list(APPEND PRINTING_PRIVATE_LIBS PkgConfig::QRENCODE)
list(APPEND PRINTING_TESTS
  tests/frxobjects_test.cpp
  tests/frxexpr_test.cpp
  tests/frxengine_test.cpp)
