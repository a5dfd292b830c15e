# The other accompanying documents: the broker's invoices with the service
# catalogue and its price list, the deal passport, the closing and packing
# applications, the alcohol certificates, the deposit calculation and the
# customs inspection act.
list(APPEND DOCUMENTS_SOURCES
  other/otherinstall.h other/otherinstall.cpp
  other/uslugi.h other/uslugi.cpp
  other/scheta.h other/scheta.cpp
  other/pasport.h other/pasport.cpp
  other/klass204b.h other/klass204b.cpp
  other/applications.h other/applications.cpp
  other/otherdocsupport.h other/otherdocsupport.cpp
  other/alkspr.h other/alkspr.cpp
  other/alksprwindows.h other/alksprwindows.cpp
  other/deposit.h other/deposit.cpp
  other/atdavto.h other/atdavto.cpp)
list(APPEND DOCUMENTS_TESTS
  tests/other/scheta_test.cpp
  tests/other/pasport_test.cpp
  tests/other/applications_test.cpp
  tests/other/alkspr_test.cpp
  tests/other/deposit_test.cpp
  tests/other/atdavto_test.cpp
  tests/other/otherprogram.h)

# The alcohol certificate's template beside the program (bin/AlkSpr.xls), made from its text.
find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT ${DECLDESK_BIN_DIR}/AlkSpr.xls
  COMMAND ${Python3_EXECUTABLE} -B ${PROJECT_SOURCE_DIR}/tools/xls/make_xls.py --out ${DECLDESK_BIN_DIR}/AlkSpr.xls
          ${PROJECT_SOURCE_DIR}/resources/templates/AlkSpr.txt
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/xls/make_xls.py ${PROJECT_SOURCE_DIR}/resources/templates/AlkSpr.txt
  COMMENT "alcohol certificate template AlkSpr.xls")
set_source_files_properties(${DECLDESK_BIN_DIR}/AlkSpr.xls PROPERTIES GENERATED ON HEADER_FILE_ONLY ON)
list(APPEND DOCUMENTS_SOURCES ${DECLDESK_BIN_DIR}/AlkSpr.xls)
