# files of pymodules/dbcipher/: the scripts' encrypted SQLite databases
list(APPEND PYEXCHANGE_SOURCES
  dbcipher/dbcipher.h dbcipher/dbcipher.cpp)
list(APPEND PYEXCHANGE_MODULES dbcipher)
list(APPEND PYMODULES_TESTS
  tests/dbcipher_test.cpp)
