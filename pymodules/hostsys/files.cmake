# files of pymodules/hostsys/: the operating-system services of the scripts
list(APPEND PYEXCHANGE_SOURCES
  hostsys/hostsys.h hostsys/hostsys.cpp)
list(APPEND PYEXCHANGE_MODULES hostsys)
list(APPEND PYMODULES_TESTS
  tests/hostsys_test.cpp)
