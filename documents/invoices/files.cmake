# The invoice window with the export invoices' list, the goods schedule, and the invoice's transfer into the declaration: its settings dialog, the
# grouping of the rows, the job and the records it writes.
list(APPEND DOCUMENTS_SOURCES
  invoices/invoicesinstall.h invoices/invoicesinstall.cpp
  invoices/invoiceprops.h invoices/invoiceprops.cpp
  invoices/unionlist.h invoices/unionlist.cpp
  invoices/invoiceimport.h invoices/invoiceimport.cpp
  invoices/invoicejob.h invoices/invoicewriters.cpp
  invoices/invoicewindow.h invoices/invoicewindow.cpp
  invoices/goodsschedule.h invoices/goodsschedule.cpp
  invoices/invoicelist.h invoices/invoicelist.cpp)
list(APPEND DOCUMENTS_TESTS
  tests/invoices/invoiceprops_test.cpp
  tests/invoices/invoiceimport_db_test.cpp
  tests/invoices/invoicewindow_test.cpp
  tests/invoices/invoicetotals_db_test.cpp
  tests/invoices/goodsschedule_test.cpp)
