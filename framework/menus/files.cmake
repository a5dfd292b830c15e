# files of framework/menus/

# Image lists, the menu and tool-bar item tree, its views, and the host's
# item wrappers with the item manager.
list(APPEND FRAMEWORK_SOURCES
  menus/imagelist.h menus/imagelist.cpp
  menus/tbitem.h menus/tbitem.cpp
  menus/tbview.h menus/tbview.cpp
  menus/zrn_menusintf.h
  menus/zrn_menus.h menus/zrn_menus.cpp)
list(APPEND FRAMEWORK_TESTS
  tests/menu_test.cpp)
