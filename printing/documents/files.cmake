# files of printing/documents/: report documents, template views, the print
# routines of the windows and the program's report manager
list(APPEND PRINTING_SOURCES
  documents/zrn_reportintf.h
  documents/zrn_frxintf.h
  documents/frxwrappers.h documents/frxwrappers.cpp
  documents/zrn_report.h documents/zrn_report.cpp
  documents/customreport.h documents/customreport.cpp
  documents/printcalls.h documents/printcalls.cpp
  documents/reportmanager.h documents/reportmanager.cpp)
list(APPEND PRINTING_TESTS
  tests/openedfiles.h
  tests/reportdocuments_test.cpp
  tests/frxwrappers_test.cpp
  tests/customreport_test.cpp
  tests/reportmanager_test.cpp)
