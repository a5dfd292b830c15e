# The Excel import's two browser pages: the programs bundled by esbuild with
# Debian's React (node-react, node-react-dom), the pages and programs made
# into the Qt resources ":/zrnxlimport/MAPPING_HTML", "MAPPING_JS",
# "EDITFIELD_HTML", "EDITFIELD_JS" (xlimport_pages.cpp), and the page modules'
# tests under node's test runner. Every tool comes from tools/install-deps.sh.
find_program(ESBUILD_EXECUTABLE esbuild)
find_program(NODE_EXECUTABLE NAMES node nodejs)
set(XLIMPORT_NODE_PATH /usr/share/nodejs CACHE PATH "where Debian's node packages (react, react-dom) lie")
if(NOT ESBUILD_EXECUTABLE OR NOT NODE_EXECUTABLE OR NOT EXISTS ${XLIMPORT_NODE_PATH}/react-dom/client.js)
  message(FATAL_ERROR "The Excel import's pages need esbuild, nodejs, node-react and node-react-dom: "
                      "run tools/install-deps.sh")
endif()

set(_pages_dir ${CMAKE_CURRENT_SOURCE_DIR}/pages)
set(_pages_out ${CMAKE_CURRENT_BINARY_DIR}/pages)
set(_pages_modules fieldnames.js strutils.js keys.js modalbutton.js debug.js sampledata.js)
list(TRANSFORM _pages_modules PREPEND ${_pages_dir}/)
set(_pages_js)
foreach(pair "MAPPING_JS:main.js:mapping.js" "EDITFIELD_JS:editfield_main.js:editfield.js")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 resource)
  list(GET pair 1 entry)
  list(GET pair 2 own)
  add_custom_command(OUTPUT ${_pages_out}/${resource}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_pages_out}
    COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${XLIMPORT_NODE_PATH}
      ${ESBUILD_EXECUTABLE} ${_pages_dir}/${entry} --bundle --minify --format=iife --charset=utf8
      "--define:process.env.NODE_ENV=\"production\"" --log-level=warning --outfile=${_pages_out}/${resource}
    DEPENDS ${_pages_dir}/${entry} ${_pages_dir}/${own} ${_pages_modules}
    COMMENT "esbuild ${resource}"
    VERBATIM)
  list(APPEND _pages_js ${_pages_out}/${resource})
endforeach()
add_custom_command(OUTPUT ${_pages_out}/MAPPING_HTML ${_pages_out}/EDITFIELD_HTML
  COMMAND ${CMAKE_COMMAND} -E copy ${_pages_dir}/mapping.html ${_pages_out}/MAPPING_HTML
  COMMAND ${CMAKE_COMMAND} -E copy ${_pages_dir}/editfield.html ${_pages_out}/EDITFIELD_HTML
  DEPENDS ${_pages_dir}/mapping.html ${_pages_dir}/editfield.html)
file(WRITE ${_pages_out}/xlimport_pages.qrc.in [=[<RCC>
  <qresource prefix="/zrnxlimport">
    <file>MAPPING_HTML</file>
    <file>MAPPING_JS</file>
    <file>EDITFIELD_HTML</file>
    <file>EDITFIELD_JS</file>
  </qresource>
</RCC>
]=])
configure_file(${_pages_out}/xlimport_pages.qrc.in ${_pages_out}/xlimport_pages.qrc COPYONLY)
add_custom_command(OUTPUT ${_pages_out}/xlimport_pages.cpp
  COMMAND Qt6::rcc --name xlimport_pages --no-compress -o ${_pages_out}/xlimport_pages.cpp
    ${_pages_out}/xlimport_pages.qrc
  DEPENDS ${_pages_out}/xlimport_pages.qrc ${_pages_js} ${_pages_out}/MAPPING_HTML ${_pages_out}/EDITFIELD_HTML
  WORKING_DIRECTORY ${_pages_out}
  COMMENT "the Excel import's pages")
set(XLIMPORT_PAGES_SOURCE ${_pages_out}/xlimport_pages.cpp)
set_source_files_properties(${XLIMPORT_PAGES_SOURCE} PROPERTIES
  GENERATED ON SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON SKIP_AUTOMOC ON)

add_test(NAME XLImportPages.NodeTests
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${XLIMPORT_NODE_PATH}
    ${NODE_EXECUTABLE} --test ${_pages_dir}/tests/)
