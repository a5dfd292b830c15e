# files of declaration/goods/: the goods item's editors and the goods list's additions

# The goods description editor of box 31: characteristics and groups, the
# preview and box 31 text, the short goods reference, the permit documents,
# the adjustment variant and the exchange commands.
list(APPEND DECLARATION_SOURCES
  goods/g312services.cpp goods/g312services.h
  goods/g312preview.cpp goods/g312preview.h
  goods/g312store.cpp goods/g312store_p.h
  goods/g312edit.cpp goods/g312edit.h
  goods/g312commands.cpp
  goods/shortgoods.cpp goods/shortgoods.h)
list(APPEND DECLARATION_TESTS
  tests/g312edit_db_test.cpp
  tests/g312preview_test.cpp)

# The goods list's additions: price indicators, the summary panel, the goods
# pickers and number lists, the intellectual-property registers and the
# deletion of goods data.
list(APPEND DECLARATION_SOURCES
  goods/goodsnumber_p.h
  goods/deletegoodsdata.h goods/deletegoodsdata.cpp
  goods/goodspickers.h goods/goodspickers.cpp
  goods/goodssummary.h goods/goodssummary.cpp
  goods/iporegnums.h goods/iporegnums.cpp
  goods/goodsprices.h goods/goodsprices.cpp)
list(APPEND DECLARATION_TESTS
  tests/deletegoodsdata_db_test.cpp
  tests/goodspickers_test.cpp
  tests/goodspickers_db_test.cpp
  tests/goodssummary_db_test.cpp
  tests/iporegnums_db_test.cpp
  tests/goodsprices_test.cpp
  tests/lstgoodsadditions_db_test.cpp)

# The Excel import customisations of the goods and supplement tables, the
# serial numbers, the wood characteristics and the labels of goods items.
list(APPEND DECLARATION_SOURCES
  goods/goodsxls.cpp goods/goodsxls.h
  goods/serials.cpp goods/serials.h
  goods/woodinfo.cpp goods/woodinfo.h
  goods/lbseditor.cpp goods/lbseditor.h
  goods/goodswindows.cpp goods/goodswindows_p.h)
list(APPEND DECLARATION_TESTS
  tests/goodsxls_db_test.cpp tests/xlsdriver.h
  tests/serials_db_test.cpp
  tests/woodinfo_db_test.cpp
  tests/lbseditor_db_test.cpp)
