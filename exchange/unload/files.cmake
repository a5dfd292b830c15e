# files of exchange/unload/: the DBF unload file set, the export field values
# and the project's own layouts of the unload formats
list(APPEND EXCHANGE_SOURCES
  unload/unloadfiles.h unload/unloadfiles.cpp
  unload/unloadfields.h unload/unloadfields.cpp
  unload/declfieldvalues.h unload/declfieldvalues.cpp
  unload/dtsfieldvalues.h unload/dtsfieldvalues.cpp
  unload/unloadlayouts.h unload/unloadlayouts.cpp
  unload/unloadrowfields.h unload/unloadrowfields.cpp
  unload/unloadpassport.h unload/unloadpassport.cpp
  unload/unloadsequence.h unload/unloadsequence.cpp
  unload/spotexport.h unload/spotexport.cpp
  unload/xsltview.h unload/xsltview.cpp
  unload/xmllibs.h unload/xmllibs.cpp
  unload/xmlcheckerrors.h unload/xmlcheckerrors.cpp
  unload/declexport.h unload/declexport.cpp
  unload/xmlvalidate.h unload/xmlvalidate.cpp
  unload/kdtunload.h unload/kdtunload.cpp)

# The layouts' text under resources/unload/ made into the member templates
# and configuration rows the library carries (:/unload/layouts.json).
find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter)
set(_unload_sources ${PROJECT_SOURCE_DIR}/resources/unload/family1-v49.txt
  ${PROJECT_SOURCE_DIR}/resources/unload/family8-v1.txt
  ${PROJECT_SOURCE_DIR}/resources/unload/family5-v1.txt
  ${PROJECT_SOURCE_DIR}/resources/unload/family6-v1.txt
  ${PROJECT_SOURCE_DIR}/resources/unload/family2-v31-34.txt
  ${PROJECT_SOURCE_DIR}/resources/unload/family7-v6-7.txt)
set(_unload_tool ${PROJECT_SOURCE_DIR}/tools/unloadlayouts/build_unload_layouts.py)
set(_unload_json ${CMAKE_CURRENT_BINARY_DIR}/unload_layouts.json)
add_custom_command(OUTPUT ${_unload_json}
  COMMAND ${Python3_EXECUTABLE} -B ${_unload_tool} --out ${_unload_json} ${_unload_sources}
  DEPENDS ${_unload_tool} ${_unload_sources}
  COMMENT "unload layouts of the export formats")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/unload_layouts.qrc
  "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/unload\">\n"
  "    <file alias=\"layouts.json\">${_unload_json}</file>\n  </qresource>\n</RCC>\n")
qt_add_resources(EXCHANGE_UNLOAD_RESOURCES ${CMAKE_CURRENT_BINARY_DIR}/unload_layouts.qrc)
set_source_files_properties(${EXCHANGE_UNLOAD_RESOURCES} PROPERTIES
  SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
list(APPEND EXCHANGE_SOURCES ${EXCHANGE_UNLOAD_RESOURCES})

# The customs album's schemas the exported documents are checked against.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/customs_schemas.qrc
  "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/schemas/customs/5.23.0\">\n"
    "    <file alias=\"CUESADCommonAggregateTypesCust.xsd\">${PROJECT_SOURCE_DIR}/resources/schemas/customs/5.23.0/CUESADCommonAggregateTypesCust.xsd</file>\n"
    "    <file alias=\"CUESADCommonLeafTypesCust.xsd\">${PROJECT_SOURCE_DIR}/resources/schemas/customs/5.23.0/CUESADCommonLeafTypesCust.xsd</file>\n"
    "    <file alias=\"CUESADDTSCommonAggregateTypesCust.xsd\">${PROJECT_SOURCE_DIR}/resources/schemas/customs/5.23.0/CUESADDTSCommonAggregateTypesCust.xsd</file>\n"
    "    <file alias=\"CategoriesCust.xsd\">${PROJECT_SOURCE_DIR}/resources/schemas/customs/5.23.0/CategoriesCust.xsd</file>\n"
    "    <file alias=\"CommonAggregateTypesCust.xsd\">${PROJECT_SOURCE_DIR}/resources/schemas/customs/5.23.0/CommonAggregateTypesCust.xsd</file>\n"
    "    <file alias=\"CommonLeafTypesCust.xsd\">${PROJECT_SOURCE_DIR}/resources/schemas/customs/5.23.0/CommonLeafTypesCust.xsd</file>\n"
    "    <file alias=\"DTSout.xsd\">${PROJECT_SOURCE_DIR}/resources/schemas/customs/5.23.0/DTSout.xsd</file>\n"
    "    <file alias=\"DTSout_CU.xsd\">${PROJECT_SOURCE_DIR}/resources/schemas/customs/5.23.0/DTSout_CU.xsd</file>\n"
    "    <file alias=\"ED_Container.xsd\">${PROJECT_SOURCE_DIR}/resources/schemas/customs/5.23.0/ED_Container.xsd</file>\n"
    "    <file alias=\"ESADout_CU.xsd\">${PROJECT_SOURCE_DIR}/resources/schemas/customs/5.23.0/ESADout_CU.xsd</file>\n"
    "    <file alias=\"KDTout_CU.xsd\">${PROJECT_SOURCE_DIR}/resources/schemas/customs/5.23.0/KDTout_CU.xsd</file>\n"
    "    <file alias=\"RUDeclCommonAggregateTypesCust.xsd\">${PROJECT_SOURCE_DIR}/resources/schemas/customs/5.23.0/RUDeclCommonAggregateTypesCust.xsd</file>\n"
    "    <file alias=\"RUESADCommonAggregateTypesCust.xsd\">${PROJECT_SOURCE_DIR}/resources/schemas/customs/5.23.0/RUESADCommonAggregateTypesCust.xsd</file>\n"
    "    <file alias=\"RUESADCommonLeafTypesCust.xsd\">${PROJECT_SOURCE_DIR}/resources/schemas/customs/5.23.0/RUESADCommonLeafTypesCust.xsd</file>\n"
    "    <file alias=\"RUESADDTSCommonAggregateTypesCust.xsd\">${PROJECT_SOURCE_DIR}/resources/schemas/customs/5.23.0/RUESADDTSCommonAggregateTypesCust.xsd</file>\n"
    "    <file alias=\"RUSCommonAggregateTypes.xsd\">${PROJECT_SOURCE_DIR}/resources/schemas/customs/5.23.0/RUSCommonAggregateTypes.xsd</file>\n"
    "    <file alias=\"RUSCommonLeafTypes.xsd\">${PROJECT_SOURCE_DIR}/resources/schemas/customs/5.23.0/RUSCommonLeafTypes.xsd</file>\n"
  "  </qresource>\n</RCC>\n")
qt_add_resources(EXCHANGE_SCHEMA_RESOURCES ${CMAKE_CURRENT_BINARY_DIR}/customs_schemas.qrc)
set_source_files_properties(${EXCHANGE_SCHEMA_RESOURCES} PROPERTIES
  SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
list(APPEND EXCHANGE_SOURCES ${EXCHANGE_SCHEMA_RESOURCES})

# The customs' own print stylesheets of the album's documents.
# libxml2's and libxslt's headers only: the libraries are opened at their
# first use (unload/xmllibs.h)
pkg_check_modules(LIBXSLT REQUIRED IMPORTED_TARGET GLOBAL libxslt)
add_library(decldesk_xml_headers INTERFACE)
target_include_directories(decldesk_xml_headers INTERFACE ${LIBXML2_INCLUDE_DIRS} ${LIBXSLT_INCLUDE_DIRS})
list(APPEND EXCHANGE_PRIVATE_LIBS decldesk_xml_headers)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/customs_xslt.qrc
  "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/schemas/customs/5.23.0/xslt\">\n")
foreach(_xslt 1006044E_DTSout 1006107E_ESADout_CU 1006111E_KDTout_CU 1006112E_DTSout_CU)
  file(APPEND ${CMAKE_CURRENT_BINARY_DIR}/customs_xslt.qrc
    "    <file alias=\"${_xslt}.xslt\">${PROJECT_SOURCE_DIR}/resources/schemas/customs/5.23.0/xslt/${_xslt}.xslt</file>\n")
endforeach()
file(APPEND ${CMAKE_CURRENT_BINARY_DIR}/customs_xslt.qrc "  </qresource>\n</RCC>\n")
qt_add_resources(EXCHANGE_XSLT_RESOURCES ${CMAKE_CURRENT_BINARY_DIR}/customs_xslt.qrc)
set_source_files_properties(${EXCHANGE_XSLT_RESOURCES} PROPERTIES
  SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
list(APPEND EXCHANGE_SOURCES ${EXCHANGE_XSLT_RESOURCES})

list(APPEND EXCHANGE_TESTS
  tests/unload_fixture.h
  tests/unloadfiles_test.cpp
  tests/unloadvalues_test.cpp
  tests/unloadexport_test.cpp
  tests/unloadrowfields_test.cpp
  tests/unloadsequence_test.cpp
  tests/declexport_test.cpp
  tests/xmlvalidate_test.cpp
  tests/unloadcaches_test.cpp
  tests/kdtunload_test.cpp)
