# files of exchange/goods/: goods items across every goods table (copy,
# deletion, renumbering), the box 36 preference codes and the correction marks
list(APPEND EXCHANGE_SOURCES
  goods/prefcodes.h goods/prefcodes.cpp
  goods/goodstables.h goods/goodstables.cpp
  goods/correctionmarks.h goods/correctionmarks.cpp
  goods/goodsinstall.h goods/goodsinstall.cpp)

list(APPEND EXCHANGE_TESTS
  tests/goods_fixture.h
  tests/prefcodes_test.cpp
  tests/goodstables_test.cpp
  tests/correctionmarks_test.cpp
  tests/goodsevents_test.cpp
  tests/sheetsexchange_program_test.cpp)
