# The other accompanying documents: the broker's invoices with the service
# catalogue and its price list, the deal passport, the closing and packing
# applications.
list(APPEND DOCUMENTS_SOURCES
  other/otherinstall.h other/otherinstall.cpp
  other/uslugi.h other/uslugi.cpp
  other/scheta.h other/scheta.cpp
  other/pasport.h other/pasport.cpp
  other/klass204b.h other/klass204b.cpp
  other/applications.h other/applications.cpp)
list(APPEND DOCUMENTS_TESTS
  tests/other/scheta_test.cpp
  tests/other/pasport_test.cpp
  tests/other/applications_test.cpp)
