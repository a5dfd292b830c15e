# files of declaration/windows/: the declaration's sheet windows

# The base of the sheets, the services they call, and the main sheet.
list(APPEND DECLARATION_SOURCES
  windows/windowservices.h windows/windowservices.cpp
  windows/mdichild.h windows/mdichild.cpp
  windows/gtdwindow.h windows/gtdwindow.cpp
  ${PROJECT_SOURCE_DIR}/resources/forms/declaration_forms.qrc)
list(APPEND DECLARATION_TESTS
  tests/mdichild_test.cpp)
