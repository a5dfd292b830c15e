# files of exchange/excel/: the Excel export by field maps and the Excel import calls
list(APPEND EXCHANGE_SOURCES
  excel/fieldmap.h excel/fieldmap.cpp
  excel/excelexport.h excel/excelexport.cpp excel/xlsxwriterapi.h
  excel/excelimport.h excel/excelimport.cpp
  excel/contractexcelhooks.h excel/contractexcelhooks.cpp
  excel/paymentsexport.h excel/paymentsexport.cpp
  excel/g312exchange.h excel/g312exchange.cpp
  excel/goodsexcelhooks.h excel/goodsexcelhooks.cpp
  excel/workbook.h excel/workbook.cpp)
list(APPEND EXCHANGE_TESTS
  tests/excelexport_test.cpp
  tests/excelimport_test.cpp
  tests/paymentsexport_test.cpp
  tests/workbook_test.cpp)
list(APPEND EXCHANGE_SOURCES
  excel/workbookreader.h excel/workbookreader.cpp
  excel/importworkbook.h excel/importworkbook.cpp
  excel/freexlapi.h excel/freexlapi.cpp)
# libfreexl's header only: the library is opened at the first .xls read (excel/freexlapi.h)
add_library(decldesk_freexl_headers INTERFACE)
target_include_directories(decldesk_freexl_headers INTERFACE ${FREEXL_INCLUDE_DIRS})
list(APPEND EXCHANGE_PRIVATE_LIBS decldesk_freexl_headers)
list(APPEND EXCHANGE_TESTS
  tests/workbookreader_test.cpp
  tests/importworkbook_test.cpp)
