# The transport documents' windows (CMR, rail notes, load act, road waybills, release orders).
list(APPEND DOCUMENTS_SOURCES
  transport/transportinstall.h transport/transportinstall.cpp
  transport/transportdoc.h transport/transportdoc.cpp
  transport/transportfills.h transport/transportfills.cpp
  transport/cmrwindows.h transport/cmrwindows.cpp
  transport/railwindows.h transport/railwindows.cpp
  transport/loadwindows.h transport/loadwindows.cpp
  transport/ttnwindows.h transport/ttnwindows.cpp
  transport/raznar.h transport/raznar.cpp)
list(APPEND DOCUMENTS_TESTS
  tests/transport/transportprogram_test.cpp
  tests/transport/transportfills_db_test.cpp)
