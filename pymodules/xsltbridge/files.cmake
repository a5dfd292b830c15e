# files of pymodules/xsltbridge/: XSLT 2.0 of the scripts through Saxon-HE
list(APPEND PYEXCHANGE_SOURCES
  xsltbridge/xsltbridge.h xsltbridge/xsltbridge.cpp)
list(APPEND PYEXCHANGE_MODULES xsltbridge)
list(APPEND PYMODULES_TESTS
  tests/xsltbridge_test.cpp)
