# Shared build settings and the two helpers every folder uses:
#   decldesk_add_library(<name> SOURCES ... [LIBS ...])   one shared library per top-level folder
#   decldesk_add_tests(<name> SOURCES ... [LIBS ...])     one GoogleTest executable per folder

set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTOUIC ON)
set(CMAKE_AUTORCC ON)

# ccache hashes paths relative to the tree, so a fresh clone in another folder
# (CI's) hits what the build of the developer's own tree compiled. The unity
# sources below include their files by relative path for the same reason, and
# precompiled headers are cacheable only with the sloppiness given here.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(DECLDESK_CCACHE ${CMAKE_COMMAND} -E env
    CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    CCACHE_IGNOREOPTIONS=-Werror
    ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${DECLDESK_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${DECLDESK_CCACHE})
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
# CI builds with warnings as errors. ccache leaves -Werror out of its hash, so
# the CI build still hits the developer's objects; a hit replays the
# compiler's warnings, which .ci/run then finds in the build's output.
if("$ENV{CI}" STREQUAL "true")
  add_compile_options(-Werror)
endif()

# Debug information: line tables only (-g1), enough for backtraces, perf and
# callgrind, at a third less compile time than full information; the
# optimisation stays -O2 (benchmarks measure what ships). A developer who
# steps through locals in gdb configures with -DDECLDESK_FULL_DEBUG_INFO=ON.
option(DECLDESK_FULL_DEBUG_INFO "full debug information (-g) in RelWithDebInfo builds" OFF)
if(NOT DECLDESK_FULL_DEBUG_INFO)
  foreach(lang C CXX)
    string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_RELWITHDEBINFO
      "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
endif()

# Precompiled headers: every library's, the widget libraries' (all but the
# platform) and the test executables'. They are cheap where many files of a
# target parse the same large headers: Qt's and GoogleTest's.
set(DECLDESK_PCH_HEADERS
  <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QHash> <QtCore/QList>
  <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QVariant>
  <memory> <string> <vector> <functional>)
set(DECLDESK_WIDGETS_PCH_HEADERS
  <QtCore/QDir> <QtCore/QFile> <QtGui/QAction> <QtWidgets/QApplication> <QtWidgets/QWidget>
  <QtWidgets/QLabel> <QtWidgets/QLineEdit> <QtWidgets/QPushButton>)
set(DECLDESK_TESTS_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h> <QtTest/QTest>)

# Unity build of a library: its sources in batches per generated file, each
# included by its path relative to the project root (on every library's
# include path), so the generated files are the same in any clone. CMake's own
# unity build writes absolute paths. A batch takes up to 16 sources and closes
# once they reach DECLDESK_UNITY_BATCH_BYTES of source text (a batch's compile
# time grows with it: about 240 KB take half a minute). A source with
# SKIP_UNITY_BUILD_INCLUSION, or one generated into the build tree, is
# compiled on its own.
set(DECLDESK_UNITY_BATCH_BYTES 240000)
function(decldesk_unity_sources target)
  get_target_property(sources ${target} SOURCES)
  set(batch "")
  set(count 0)
  set(bytes 0)
  set(index 0)
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    if(skip)
      continue()
    endif()
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${abs}" NORMALIZE generated)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${abs}" NORMALIZE inside)
    if(generated OR NOT inside)
      continue()
    endif()
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    file(SIZE ${abs} size)
    if(count GREATER 0 AND bytes GREATER 0)
      math(EXPR after "${bytes} + ${size}")
      if(after GREATER DECLDESK_UNITY_BATCH_BYTES)
        _decldesk_unity_flush()
      endif()
    endif()
    string(APPEND batch "#include \"${rel}\"\n")
    set_source_files_properties(${src} PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR count "${count} + 1")
    math(EXPR bytes "${bytes} + ${size}")
    if(count EQUAL 16)
      _decldesk_unity_flush()
    endif()
  endforeach()
  if(count GREATER 0)
    _decldesk_unity_flush()
  endif()
endfunction()

macro(_decldesk_unity_flush)
  set(_unity_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity/unity_${index}.cpp)
  file(CONFIGURE OUTPUT ${_unity_file} CONTENT "/* generated: a unity batch of ${target} */\n${batch}" @ONLY)
  target_sources(${target} PRIVATE ${_unity_file})
  set(batch "")
  set(count 0)
  set(bytes 0)
  math(EXPR index "${index} + 1")
endmacro()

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
    BUILD_RPATH "$ORIGIN")
  decldesk_unity_sources(${name})
  if(name STREQUAL "decldesk_platform")
    target_precompile_headers(${name} PRIVATE ${DECLDESK_PCH_HEADERS})
  else()
    target_precompile_headers(${name} PRIVATE ${DECLDESK_PCH_HEADERS} ${DECLDESK_WIDGETS_PCH_HEADERS})
  endif()
  # A library binds its own functions and data (vtables, type information,
  # meta-objects) itself: the dynamic loader looks up only what it takes from
  # another library. Nothing of ours is meant to be replaced from outside,
  # and the programs are built as position-independent code (Qt asks it), so
  # they hold no copy of a library's data that the library would miss.
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic)
endfunction()

# A module file the host loads from bin/modules/ (`name`.so): its code is the
# static, position-independent library `CORE` with hidden symbols, linked into
# the module file and into the module's tests; only `ENTRY`, the source with
# the class factories and the entry points, goes into the module file alone.
function(decldesk_add_module_file name)
  cmake_parse_arguments(ARG "" "CORE;ENTRY" "SOURCES;LIBS" ${ARGN})
  add_library(${ARG_CORE} STATIC ${ARG_SOURCES})
  target_include_directories(${ARG_CORE} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${ARG_CORE} PUBLIC decldesk_modulekit ${ARG_LIBS} Qt6::Widgets)
  set_target_properties(${ARG_CORE} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    AUTOMOC ON)
  target_precompile_headers(${ARG_CORE} PRIVATE ${DECLDESK_PCH_HEADERS} ${DECLDESK_WIDGETS_PCH_HEADERS})
  add_library(${name} MODULE ${ARG_ENTRY})
  target_link_libraries(${name} PRIVATE ${ARG_CORE})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${DECLDESK_BIN_DIR}/modules
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN/..")
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,-Bsymbolic-functions)
endfunction()

# Suites whose name ends in "Pg" need the PostgreSQL server of the run and get
# the label `pg`; suites ending in "Browser" need Qt WebEngine and get `browser`.
function(decldesk_add_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} decldesk_testsupport GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${DECLDESK_TEST_DIR})
  # cheap to build: no optimisation, line tables only (enough for a backtrace)
  target_compile_options(${name} PRIVATE -O0 -g1)
  target_precompile_headers(${name} PRIVATE
    ${DECLDESK_PCH_HEADERS} ${DECLDESK_WIDGETS_PCH_HEADERS} ${DECLDESK_TESTS_PCH_HEADERS})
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
