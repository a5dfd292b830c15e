# files of report/manager/: report documents, template views, the print
# routines of the windows; the report manager itself is the module file
# modules/zrnReports
list(APPEND PRINTING_SOURCES
  manager/zrn_reportintf.h
  manager/zrn_frxintf.h
  manager/frxwrappers.h manager/frxwrappers.cpp
  manager/zrn_report.h manager/zrn_report.cpp
  manager/customreport.h manager/customreport.cpp
  manager/printcalls.h manager/printcalls.cpp
  manager/reportdataset.h manager/reportdataset.cpp
  manager/reporttypes.h manager/reporttypes.cpp)
list(APPEND PRINTING_TESTS
  tests/openedfiles.h
  tests/reportdocuments_test.cpp
  tests/frxwrappers_test.cpp
  tests/customreport_test.cpp
  tests/testreportmanager_test.cpp)
