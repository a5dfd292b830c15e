# files of reference/nomenclature/: the nomenclature database, versions, rate texts, tree and checks
list(APPEND REFERENCE_SOURCES
  nomenclature/tnvedintf.h
  nomenclature/tnvedregister.h nomenclature/tnvedregister.cpp
  nomenclature/tnvedversions.h nomenclature/tnvedversions.cpp
  nomenclature/ratetexts.h nomenclature/ratetexts.cpp
  nomenclature/tnvstruct.h nomenclature/tnvstruct.cpp
  nomenclature/dm_tnved.h nomenclature/dm_tnved.cpp
  nomenclature/tnvedtree.h nomenclature/tnvedtree.cpp
  nomenclature/itemrates.h nomenclature/itemrates.cpp
  nomenclature/paymenttype.h nomenclature/paymenttype.cpp
  nomenclature/addinfonodes.h nomenclature/addinfonodes.cpp
  nomenclature/tnvedtreeview.h nomenclature/tnvedtreeview.cpp
  nomenclature/tnvedlinks.h nomenclature/tnvedlinks.cpp
  nomenclature/tnaddinf.h nomenclature/tnaddinf.cpp
  nomenclature/fmtnved.h nomenclature/fmtnved.cpp
  nomenclature/tnvedchooser.h nomenclature/tnvedchooser.cpp
  nomenclature/showprim.h nomenclature/showprim.cpp
  nomenclature/fmshowst.h nomenclature/fmshowst.cpp
  nomenclature/showstwindow.h nomenclature/showstwindow.cpp
  nomenclature/tnvedreport.h nomenclature/tnvedreport.cpp
  nomenclature/ratevariant.h nomenclature/ratevariant.cpp
  nomenclature/celleditors.h nomenclature/celleditors.cpp
  nomenclature/editst.h nomenclature/editst.cpp
  nomenclature/fmstedit.h nomenclature/fmstedit.cpp
  nomenclature/goodsrates.h nomenclature/goodsrates.cpp
  nomenclature/goodsratescheck.h nomenclature/goodsratescheck.cpp
  nomenclature/tnvedrows.h nomenclature/tnvedrows.cpp)
list(APPEND REFERENCE_TESTS
  tests/tnved_fixture.h
  tests/tnvedversions_test.cpp
  tests/tnvedregister_test.cpp
  tests/ratetexts_test.cpp
  tests/dm_tnved_test.cpp
  tests/tnvedtree_test.cpp
  tests/addinfonodes_test.cpp
  tests/tnvedwindow_test.cpp
  tests/showst_test.cpp
  tests/ratevariant_test.cpp
  tests/stedit_test.cpp
  tests/editst_test.cpp
  tests/goodsrates_test.cpp
  tests/goodsratescheck_test.cpp)
