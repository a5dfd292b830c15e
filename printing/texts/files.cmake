# files of printing/texts/: the print texts of the declaration's boxes, with
# the shipped print order as a resource
qt_add_resources(PRINTS_PRINTORDER_RESOURCES texts/printorder.qrc)
set_source_files_properties(${PRINTS_PRINTORDER_RESOURCES} PROPERTIES
  SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
list(APPEND PRINTS_SOURCES
  ${PRINTS_PRINTORDER_RESOURCES}
  texts/printsinstall.h texts/printsinstall.cpp
  texts/customprinttext.h texts/customprinttext.cpp
  texts/printorderdefaults.h texts/printorderdefaults.cpp
  texts/transporttexts.h texts/transporttexts.cpp
  texts/documenttexts.h texts/documenttexts.cpp
  texts/paymenttexts.h texts/paymenttexts.cpp
  texts/transittexts.h texts/transittexts.cpp
  texts/fieldtexts.h texts/fieldtexts.cpp
  texts/goodstexts.h texts/goodstexts.cpp
  texts/xmlparttexts.h texts/xmlparttexts.cpp
  texts/g31texts.h texts/g31texts.cpp
  texts/dtstexts.h texts/dtstexts.cpp)
list(APPEND PRINTS_TESTS
  tests/boxtexts_fixture.h tests/customprinttext_test.cpp tests/boxtexts_test.cpp
  tests/declarationtexts_test.cpp tests/g31texts_test.cpp tests/xmlscripts_fixture.h
  tests/xmlparttexts_test.cpp tests/xmlpartwindow_test.cpp tests/sheetsprogram_test.cpp
  tests/dtstexts_test.cpp)
