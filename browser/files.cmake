# files of browser/: the embedded browser on Qt WebEngine (start, page bridge,
# windows, HTML to PDF, the browser manager and the Python module zrncef,
# the registry checks of box 44's documents and the Python module fsa).
list(APPEND BROWSER_SOURCES
  browser_global.h
  browserlibrary.h
  cefstart.h cefstart.cpp
  cefbridge.h cefbridge.cpp
  cefwindow.h cefwindow.cpp
  cefpdf.h cefpdf.cpp
  cefviews.h cefviews.cpp
  cefpython.h cefpython.cpp
  cefmanager.h cefmanager.cpp
  cefxhr.h cefxhr.cpp
  fsaintf.h
  fsacallbacks.h fsacallbacks.cpp
  fsamanager.h fsamanager.cpp
  g44certs.h g44certs.cpp)

list(APPEND BROWSER_TESTS
  tests/browserfixture.h
  tests/cefstart_test.cpp
  tests/cefbridge_test.cpp
  tests/cefwindow_test.cpp
  tests/cefpdf_test.cpp
  tests/cefmanager_test.cpp
  tests/browserprogram_test.cpp
  tests/fsaregistry.h
  tests/cefxhr_test.cpp
  tests/fsa_test.cpp
  tests/g44certs_test.cpp)
