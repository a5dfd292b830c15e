# files of framework/menus/

# The menu and tool-bar item tree, its views, and the host's
# item wrappers with the item manager.
list(APPEND FRAMEWORK_SOURCES
  menus/tbitem.h menus/tbitem.cpp
  menus/tbview.h menus/tbview.cpp
  menus/zrn_menusintf.h
  menus/zrn_menus.h menus/zrn_menus.cpp)
list(APPEND FRAMEWORK_TESTS
  tests/menu_test.cpp)

# The image data module: the shared image lists of the program's pictures
# (resources/images/theme, from the Breeze icon theme, with their licence).
list(APPEND FRAMEWORK_SOURCES
  menus/dm_kfimages.h menus/dm_kfimages.cpp
  ${PROJECT_SOURCE_DIR}/resources/images/theme.qrc)
list(APPEND FRAMEWORK_TESTS
  tests/kfimages_test.cpp)

# The edit commands of every window's menus and the program's clipboard text.
list(APPEND FRAMEWORK_SOURCES
  menus/editmenu_func.h menus/editmenu_func.cpp)
list(APPEND FRAMEWORK_TESTS
  tests/editmenu_test.cpp)
