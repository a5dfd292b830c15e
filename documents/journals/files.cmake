# files of documents/journals/: the delivery journals' data module, the moves
# between a journal document and the declaration, the journal list window
list(APPEND DOCUMENTS_SOURCES
  journals/dm_deliverylogs.h journals/dm_deliverylogs.cpp
  journals/journalfill.h journals/journalfill.cpp
  journals/journallist.h journals/journallist.cpp
  journals/journalbulk.h
  journals/mzform.h journals/mzform.cpp journals/mzcontract.cpp journals/mzlayout.cpp journals/mzwindows.cpp
  journals/journalexchange.h journals/journalexchange.cpp)
list(APPEND DOCUMENTS_TESTS
  tests/dm_deliverylogs_test.cpp tests/deliverylogs_fixture.h
  tests/journallist_test.cpp tests/journalprogram_test.cpp
  tests/mzform_test.cpp tests/journalexchange_test.cpp)
