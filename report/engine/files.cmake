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
  engine/frxprinter.h engine/frxprinterloader.cpp
  engine/frxpreview.h engine/frxpreview.cpp)
# libqrencode's header only: the library is opened at the first QR code
# (engine/frxrender.cpp)
add_library(decldesk_qrencode_headers INTERFACE)
target_include_directories(decldesk_qrencode_headers INTERFACE ${QRENCODE_INCLUDE_DIRS})
list(APPEND PRINTING_PRIVATE_LIBS decldesk_qrencode_headers)
# the printer's side of printing: Qt Print Support in a library of its own,
# loaded at the first print (engine/frxprinter.h)
decldesk_add_library(decldesk_printer
  SOURCES engine/frxprinter.h engine/frxprinter.cpp
  LIBS decldesk_printing
  PRIVATE_LIBS Qt6::PrintSupport)
list(APPEND PRINTING_TESTS
  tests/frxobjects_test.cpp
  tests/frxexpr_test.cpp
  tests/frxengine_test.cpp)
