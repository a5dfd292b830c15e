# The adjustment declarations' core: the corrections register, the filling
# from the previous state, the calculation, the transfer into the declaration
# and the clearing of corrections.
list(APPEND DOCUMENTS_SOURCES
  adjustment/adjustmentinstall.h adjustment/adjustmentinstall.cpp
  adjustment/kdtsql.h adjustment/kdtsql.cpp
  adjustment/kdtcorrections.h adjustment/kdtcorrections.cpp
  adjustment/kdtprevious.h adjustment/kdtprevious.cpp
  adjustment/kdttransfer.h adjustment/kdttransfer.cpp
  adjustment/kdtclear.h adjustment/kdtclear.cpp
  adjustment/kdtcalc.h adjustment/kdtcalc.cpp
  adjustment/kdtxmlload.h adjustment/kdtxmlload.cpp
  adjustment/kdtdocument.h adjustment/kdtdocument.cpp
  adjustment/kdtwindows.h adjustment/kdtwindows.cpp
  adjustment/kdtlocator.h adjustment/kdtlocator.cpp)
list(APPEND DOCUMENTS_TESTS
  tests/adjustment/kdtcore_db_test.cpp
  tests/adjustment/kdtprogram_test.cpp
  tests/adjustment/kdtcalc_db_test.cpp
  tests/adjustment/kdtxmlload_db_test.cpp)
