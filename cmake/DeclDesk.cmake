# Shared build settings and the two helpers every folder uses:
#   decldesk_add_library(<name> SOURCES ... [LIBS ...])   one shared library per top-level folder
#   decldesk_add_tests(<name> SOURCES ... [LIBS ...])     one GoogleTest executable per folder

set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTOUIC ON)
set(CMAKE_AUTORCC ON)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=mold" DECLDESK_HAVE_MOLD)
if(DECLDESK_HAVE_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Start-up: a program loads its libraries at every start. Link only the
# libraries a file really uses and let each of our libraries bind the calls to
# its own functions itself, not through the dynamic loader's symbol lookup.
add_link_options(-Wl,-O1 -Wl,--as-needed)

# Python's headers use the word `slots`.
add_compile_definitions(QT_NO_KEYWORDS)
add_compile_options(-Wall -Wextra)

set(DECLDESK_PCH_HEADERS
  <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QHash> <QtCore/QList>
  <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QVariant>
  <memory> <string> <vector> <functional>)

function(decldesk_add_library name)
  cmake_parse_arguments(ARG "" "EXPORT_DEFINE" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  string(TOUPPER ${name} upper)
  if(NOT ARG_EXPORT_DEFINE)
    set(ARG_EXPORT_DEFINE ${upper}_LIBRARY)
  endif()
  target_compile_definitions(${name} PRIVATE ${ARG_EXPORT_DEFINE})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    UNITY_BUILD ON
    UNITY_BUILD_BATCH_SIZE 16
    BUILD_RPATH "$ORIGIN")
  target_precompile_headers(${name} PRIVATE ${DECLDESK_PCH_HEADERS})
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)
endfunction()

# Suites whose name ends in "Pg" need the PostgreSQL server of the run and get
# the label `pg`; suites ending in "Browser" need Qt WebEngine and get `browser`.
function(decldesk_add_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} decldesk_testsupport GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${DECLDESK_TEST_DIR})
  target_compile_options(${name} PRIVATE -O0)
  # The environment of every test (offscreen platform, source and program
  # folders) is set by the shared test main: ctest's ENVIRONMENT property does
  # not survive test discovery as a list.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
    TEST_FILTER "-*Pg.*:*Pg/*:*Browser.*:*Browser/*")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
    TEST_FILTER "*Pg.*:*Pg/*"
    PROPERTIES LABELS pg)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
    TEST_FILTER "*Browser.*:*Browser/*"
    PROPERTIES LABELS browser)
endfunction()
