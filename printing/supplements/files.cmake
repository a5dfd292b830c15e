# files of printing/supplements/: the supplement texts and their windows
list(APPEND PRINTS_SOURCES
  supplements/allprinttext.h supplements/allprinttext.cpp
  supplements/outsidewindow.h supplements/outsidewindow.cpp
  supplements/partytexts.h supplements/partytexts.cpp
  supplements/supplementsdb.cpp supplements/supplementsdb_p.h
  supplements/supplementsinstall.h supplements/supplementsinstall.cpp
  supplements/tbleditor.h supplements/tbleditor.cpp
  supplements/transportnumbers.h supplements/transportnumbers.cpp
  supplements/outsideedit.h supplements/outsideedit.cpp
  supplements/itemprops.h supplements/itemprops.cpp
  supplements/outsiderecords.cpp
  supplements/outsidetexts.h supplements/outsidetexts.cpp
  supplements/outsidecopy.cpp
  supplements/outsideload.h supplements/outsideload.cpp
  supplements/cmr.h supplements/cmr.cpp)
list(APPEND PRINTS_TESTS
  tests/allprinttext_test.cpp
  tests/outsidewindow_test.cpp
  tests/partytexts_test.cpp
  tests/supplementfakes.h
  tests/supplements_db_test.cpp
  tests/tbleditor_test.cpp
  tests/transportnumbers_test.cpp
  tests/outsideedit_test.cpp
  tests/outsiderecords_test.cpp
  tests/outsideeditrun.h
  tests/outsidelink_test.cpp
  tests/outsideload_test.cpp
  tests/cmr_test.cpp)
# the button set's alignment names meet the report engine's in a unity batch
set_source_files_properties(supplements/outsideedit.cpp supplements/outsiderecords.cpp supplements/outsidecopy.cpp
  supplements/outsideload.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
