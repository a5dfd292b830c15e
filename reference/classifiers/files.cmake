# files of reference/classifiers/: the reference tables and the reference-data module
list(APPEND REFERENCE_SOURCES
  classifiers/dm_nsi.h classifiers/dm_nsi.cpp
  classifiers/ktam.h classifiers/ktam.cpp
  classifiers/classform.h classifiers/classform.cpp
  classifiers/codename.h classifiers/codename.cpp
  classifiers/nsiintf.h
  classifiers/nsimanager.h classifiers/nsimanager.cpp
  classifiers/nsimenu.cpp
  classifiers/gtdtypes.h classifiers/gtdtypes.cpp
  classifiers/zrnenum.h classifiers/zrnenum.cpp)
list(APPEND REFERENCE_TESTS
  tests/nsi_fixture.h
  tests/dm_nsi_test.cpp
  tests/ktam_test.cpp
  tests/codename_test.cpp
  tests/nsimanager_test.cpp
  tests/gtdtypes_test.cpp
  tests/zrnenum_test.cpp)
