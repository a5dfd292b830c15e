# files of data/excel/: the Excel import profile classes
list(APPEND DATA_SOURCES
  excel/xlimport_intf.h
  excel/xlsprofile.h excel/xlsprofile.cpp
  excel/xlscustomize.h excel/xlscustomize.cpp
  excel/xlsipocustomize.h excel/xlsipocustomize.cpp)
list(APPEND DATA_TESTS
  tests/excelprofile_test.cpp)
