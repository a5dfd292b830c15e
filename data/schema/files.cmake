# files of data/schema/: the declaration schema and the structure data module
# The schema files are read with RapidJSON (header-only, rapidjson-dev).
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
qt_add_resources(DATA_SCHEMA_RESOURCES schema/schema.qrc)
# The start opens the schema files by the names schema.qrc gives them, in
# name order, rather than listing the resource folder.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/schema.qrc)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/schema.qrc _schema_files REGEX "alias=\"[^\"]+\\.json\"")
list(TRANSFORM _schema_files REPLACE ".*alias=\"([^\"]+)\".*" "\\1")
list(SORT _schema_files)
list(TRANSFORM _schema_files REPLACE "(.+)" "\"\\1\"")
list(JOIN _schema_files ", " DECLDESK_SCHEMA_FILES)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/data/schema/schemafiles.h
  CONTENT "#pragma once\n#define DECLDESK_SCHEMA_FILES @DECLDESK_SCHEMA_FILES@\n" @ONLY)
include_directories(${PROJECT_BINARY_DIR}/generated)
# The generated source registers the resources from a static initializer.
set_source_files_properties(${DATA_SCHEMA_RESOURCES} PROPERTIES
  SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
list(APPEND DATA_SOURCES
  ${DATA_SCHEMA_RESOURCES}
  schema/schema.h schema/schema.cpp
  schema/schemasqlnames.h schema/schemasqlnames.cpp
  schema/zrn_structs.h schema/zrn_structs.cpp
  schema/enumlist.h schema/enumlist.cpp
  schema/datastruct.h schema/datastruct.cpp)
list(APPEND DATA_TESTS
  tests/schema_test.cpp
  tests/schema_tables_test.cpp
  tests/datastruct_test.cpp
  tests/datastruct_units_test.cpp)
