# files of declaration/windows/: the declaration's sheet windows

# The base of the sheets, the services they call, the main sheet, the
# additional sheets, the goods list and the goods routines they share.
list(APPEND DECLARATION_SOURCES
  windows/windowservices.h windows/windowservices.cpp
  windows/mdichild.h windows/mdichild.cpp
  windows/gtddocument.h windows/gtddocument.cpp
  windows/dcldocument.h windows/dcldocument.cpp windows/dclbox54.cpp
  windows/ek92.h windows/ek92.cpp
  windows/gtdwindow.h windows/gtdwindow.cpp
  windows/gtddob.h windows/gtddob.cpp
  windows/goodsitems.h windows/goodsitems.cpp
  windows/lstgoods.h windows/lstgoods.cpp
  windows/goodsratescall.h windows/goodsratescall.cpp
  windows/goodshighlight.h windows/goodshighlight.cpp
  windows/paymentgrids.h windows/paymentgrids.cpp
  ${PROJECT_SOURCE_DIR}/resources/forms/declaration_forms.qrc)
list(APPEND DECLARATION_TESTS
  tests/mdichild_test.cpp
  tests/goodswindows_test.cpp
  tests/goodsitems_db_test.cpp
  tests/goodsratescheck_db_test.cpp
  tests/goodshighlight_test.cpp
  tests/windowservices_print_test.cpp
  tests/ek92_test.cpp)
