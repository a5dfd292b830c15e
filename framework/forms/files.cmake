# files of framework/forms/

# Form bases, the theme manager and the form resources (.ui, loaded at run time
# by the loader library, opened at the first form resource).
find_package(Qt6 REQUIRED COMPONENTS UiTools)
set(FRAMEWORK_UILOADER_SOURCES forms/uiloader.h forms/uiloader.cpp)
list(APPEND FRAMEWORK_SOURCES
  forms/zrn_themesintf.h
  forms/uiloader.h
  forms/udform.h forms/udform.cpp
  forms/zrn_themes.h forms/zrn_themes.cpp
  ${PROJECT_SOURCE_DIR}/resources/forms/framework_forms.qrc)
list(APPEND FRAMEWORK_TESTS
  tests/form_test.cpp
  tests/theme_test.cpp
  tests/screenshot_test.cpp)
