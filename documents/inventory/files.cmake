# The inventories of documents: generation from templates, the window, the
# XML, DBF and Excel exchange.
list(APPEND DOCUMENTS_SOURCES
  inventory/invgenerate.h inventory/invgenerate.cpp
  inventory/invexchange.h inventory/invexchange.cpp
  inventory/opiswindow.h inventory/opiswindow.cpp)
list(APPEND DOCUMENTS_TESTS
  tests/inventory/inventory_db_test.cpp
  tests/inventory/inventoryprogram_test.cpp)
