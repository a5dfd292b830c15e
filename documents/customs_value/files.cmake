# The customs value declaration's windows (main sheets, participant editors).
list(APPEND DOCUMENTS_SOURCES
  customs_value/customsvalueinstall.h customs_value/customsvalueinstall.cpp
  customs_value/dtsgoodsrules.h customs_value/dtsgoodsrules.cpp
  customs_value/dtsdocument.h customs_value/dtsdocument.cpp
  customs_value/dtsmainsheet.h customs_value/dtsmainsheet.cpp
  customs_value/dts1.h customs_value/dts1.cpp
  customs_value/dts2.h customs_value/dts2.cpp
  customs_value/dtsentityeditor.h customs_value/dtsentityeditor.cpp
  customs_value/dtsgoodslist.h customs_value/dtsgoodslist.cpp
  customs_value/dtsdob.h customs_value/dtsdob.cpp
  customs_value/dtsdob6.h customs_value/dtsdob6.cpp
  customs_value/dtsoutside.h customs_value/dtsoutside.cpp
  ${PROJECT_SOURCE_DIR}/resources/forms/documents_forms.qrc)
list(APPEND DOCUMENTS_TESTS
  tests/customs_value/dtswindows_test.cpp
  tests/customs_value/dtsrules_db_test.cpp
  tests/customs_value/dtsprogram_test.cpp
  tests/customs_value/dtsgoodslist_test.cpp
  tests/customs_value/dtssheets_test.cpp)
