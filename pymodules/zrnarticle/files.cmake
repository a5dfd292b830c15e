# files of pymodules/zrnarticle/: the article catalogue's tables and module information
list(APPEND PYEXCHANGE_SOURCES
  zrnarticle/zrnarticle_data.h zrnarticle/zrnarticle_data.cpp)
list(APPEND PYEXCHANGE_MODULES zrnarticle)
list(APPEND PYMODULES_TESTS
  tests/zrnarticle_test.cpp)
