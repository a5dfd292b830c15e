# files of printing/supplements/: the supplement texts and their windows
list(APPEND PRINTS_SOURCES
  supplements/allprinttext.h supplements/allprinttext.cpp
  supplements/outsidewindow.h supplements/outsidewindow.cpp
  supplements/partytexts.h supplements/partytexts.cpp
  supplements/supplementsdb.cpp supplements/supplementsdb_p.h
  supplements/supplementsinstall.h supplements/supplementsinstall.cpp
  supplements/tbleditor.h supplements/tbleditor.cpp
  supplements/transportnumbers.h supplements/transportnumbers.cpp)
list(APPEND PRINTS_TESTS
  tests/allprinttext_test.cpp
  tests/outsidewindow_test.cpp
  tests/partytexts_test.cpp
  tests/supplementfakes.h
  tests/supplements_db_test.cpp
  tests/tbleditor_test.cpp
  tests/transportnumbers_test.cpp)
