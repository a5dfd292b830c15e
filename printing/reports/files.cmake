# files of printing/reports/: the declaration's report classes, their report
# list module and the built-in templates as a resource
qt_add_resources(PRINTS_REPORTS_RESOURCES reports/reports.qrc)
set_source_files_properties(${PRINTS_REPORTS_RESOURCES} PROPERTIES
  SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
list(APPEND PRINTS_SOURCES
  ${PRINTS_REPORTS_RESOURCES}
  reports/reportsdata.h reports/reportsdata.cpp
  reports/dclcustomreport.h reports/dclcustomreport.cpp
  reports/dclsheets.h reports/dclsheets.cpp
  reports/outsidereports.h reports/outsidereports.cpp
  reports/accompanyreports.h reports/accompanyreports.cpp
  reports/transportreports.h reports/transportreports.cpp
  reports/invoicereports.h reports/invoicereports.cpp
  reports/reportshelpers.h reports/reportshelpers.cpp
  reports/kdtreports.h reports/kdtreports.cpp
  reports/dtsreports.h reports/dtsreports.cpp
  reports/opisreports.h reports/opisreports.cpp
  reports/listreports.h reports/listreports.cpp
  reports/reportlistmanager.h reports/reportlistmanager.cpp
  reports/vehiclereports.h reports/vehiclereports.cpp
  reports/servicereports.h reports/servicereports.cpp
  reports/expressreports.h reports/expressreports.cpp
  reports/deliverylogreport.h reports/deliverylogreport.cpp)
list(APPEND PRINTS_TESTS tests/dclreports_fixture.h tests/dclreports_test.cpp tests/dclprint_window_test.cpp
  tests/accompanyreports_test.cpp tests/kdtreports_test.cpp tests/dtsreports_test.cpp tests/opisreports_test.cpp
  tests/listreports_test.cpp tests/reportpdfs_test.cpp
  tests/vehiclereports_fixture.h tests/vehiclereports_test.cpp tests/expressreports_test.cpp)
