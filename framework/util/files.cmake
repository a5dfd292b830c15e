# files of framework/util/
list(APPEND FRAMEWORK_SOURCES
  util/strutils.h util/strutils.cpp
  util/numwords.h util/numwords.cpp
  util/waitcursor.h)
list(APPEND FRAMEWORK_TESTS
  tests/strutils_test.cpp tests/numwords_test.cpp)

# System, version, document-number and temporary-file utilities. The version
# texts come from a header generated from the project version.
find_package(Git QUIET)
set(DECLDESK_REVISION "")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE DECLDESK_REVISION
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(DECLDESK_VERSION_RELEASE ${PROJECT_VERSION_PATCH})
set(DECLDESK_VERSION_BUILD 0)
if(PROJECT_VERSION_TWEAK)
  set(DECLDESK_VERSION_BUILD ${PROJECT_VERSION_TWEAK})
endif()
set(DECLDESK_LEGAL_COPYRIGHT "" CACHE STRING "The LegalCopyright text of the program's version")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zrn_buildversion.h.in
  ${PROJECT_BINARY_DIR}/generated/framework/util/zrn_buildversion.h @ONLY)
include_directories(${PROJECT_BINARY_DIR}/generated)
list(APPEND FRAMEWORK_SOURCES
  util/zrn_sysutils.h util/zrn_sysutils.cpp
  util/zrn_version.h util/zrn_version.cpp
  util/docnumber.h util/docnumber.cpp)
list(APPEND FRAMEWORK_TESTS
  tests/docnumber_test.cpp
  tests/sysutils_test.cpp)

# The cross-process hand-over of a result and an error text.
list(APPEND FRAMEWORK_SOURCES
  util/synctexts.h util/synctexts.cpp)
list(APPEND FRAMEWORK_TESTS
  tests/handover_test.cpp)

# The application's style and the reading of our own images.
list(APPEND FRAMEWORK_SOURCES
  util/appstyle.h util/appstyle.cpp
  util/imageread.h util/imageread.cpp)
list(APPEND FRAMEWORK_TESTS
  tests/appstyle_test.cpp)

# Text widths measured ahead on the start's font scan.
list(APPEND FRAMEWORK_SOURCES
  util/textwidths.h util/textwidths.cpp)
list(APPEND FRAMEWORK_TESTS
  tests/textwidths_test.cpp)
