# files of data/schema/: the declaration schema and the structure data module
# The schema files are read with RapidJSON (header-only, rapidjson-dev).
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
qt_add_resources(DATA_SCHEMA_RESOURCES schema/schema.qrc)
# The start reads the schema from the compact form the build makes of the
# files schema.qrc embeds, in name order (the order LoadFromJson would read
# them in); the files stay embedded for the tests that compare the two.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/schema.qrc)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/schema.qrc _schema_files REGEX "alias=\"[^\"]+\\.json\"")
list(TRANSFORM _schema_files REPLACE ".*alias=\"([^\"]+)\".*" "\\1")
list(SORT _schema_files)
list(TRANSFORM _schema_files PREPEND ${PROJECT_SOURCE_DIR}/resources/schema/)
find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter)
set(_schema_tool ${PROJECT_SOURCE_DIR}/tools/schema/build_compact_schema.py)
set(_schema_compact ${PROJECT_BINARY_DIR}/generated/data/schema/schemacompact.cpp)
add_custom_command(OUTPUT ${_schema_compact}
  COMMAND ${Python3_EXECUTABLE} -B ${_schema_tool} --out ${_schema_compact} ${_schema_files}
  DEPENDS ${_schema_tool} ${_schema_files}
  COMMENT "compact form of the declaration schema")
set_source_files_properties(${_schema_compact} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
include_directories(${PROJECT_BINARY_DIR}/generated)
# The generated source registers the resources from a static initializer.
set_source_files_properties(${DATA_SCHEMA_RESOURCES} PROPERTIES
  SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
list(APPEND DATA_SOURCES
  ${DATA_SCHEMA_RESOURCES}
  ${_schema_compact} schema/schemacompact_p.h
  schema/schema.h schema/schema.cpp
  schema/schemasqlnames.h schema/schemasqlnames.cpp
  schema/zrn_structs.h schema/zrn_structs.cpp
  schema/enumlist.h schema/enumlist.cpp
  schema/datastruct.h schema/datastruct.cpp
  schema/schemapreload.h schema/schemapreload_p.h schema/schemapreload.cpp)
list(APPEND DATA_TESTS
  tests/schema_test.cpp
  tests/schema_tables_test.cpp
  tests/datastruct_test.cpp
  tests/schemapreload_test.cpp
  tests/datastruct_units_test.cpp)
