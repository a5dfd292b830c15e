# files of reference/classifiers/: the reference tables and the reference-data module
list(APPEND REFERENCE_SOURCES
  classifiers/dm_nsi.h classifiers/dm_nsi.cpp
  classifiers/ktam.h classifiers/ktam.cpp
  classifiers/nsipython.h classifiers/nsipython.cpp
  classifiers/nsichooser.h classifiers/nsichooser.cpp
  classifiers/calculator.h classifiers/calculator.cpp
  classifiers/nsiroutines.h classifiers/nsiroutines.cpp
  classifiers/classform.h classifiers/classform.cpp
  classifiers/formklass.h classifiers/formklass.cpp
  classifiers/formpreferido.h classifiers/formpreferido.cpp
  classifiers/codename.h classifiers/codename.cpp
  classifiers/nsiintf.h
  classifiers/nsimanager.h classifiers/nsimanager.cpp
  classifiers/nsimenu.cpp
  classifiers/gtdtypes.h classifiers/gtdtypes.cpp
  classifiers/zrnenum.h classifiers/zrnenum.cpp)

# The program's own copy of the shipped reference database, from which the
# start restores a missing or damaged db3/nsi.db3.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/nsi_shipped.qrc
  "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/reference\">\n"
  "    <file alias=\"nsi.db3\">${DECLDESK_NSI_DB}</file>\n  </qresource>\n</RCC>\n")
qt_add_resources(REFERENCE_NSI_RESOURCES ${CMAKE_CURRENT_BINARY_DIR}/nsi_shipped.qrc)
set_source_files_properties(${REFERENCE_NSI_RESOURCES} PROPERTIES
  SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
list(APPEND REFERENCE_SOURCES ${REFERENCE_NSI_RESOURCES})
list(APPEND REFERENCE_TESTS
  tests/nsi_fixture.h
  tests/dm_nsi_test.cpp
  tests/ktam_test.cpp
  tests/nsipython_test.cpp
  tests/calculator_test.cpp
  tests/codename_test.cpp
  tests/nsimanager_test.cpp
  tests/gtdtypes_test.cpp
  tests/zrnenum_test.cpp
  tests/formklass_test.cpp
  tests/formpreferido_test.cpp)
