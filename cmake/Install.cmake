# Install rules and the Debian package (included last by the top-level
# CMakeLists.txt, when every target exists).
#
#   <prefix>/lib/decldesk/       the program folder as the build tree lays it out in bin/:
#                                the program, its libraries, module files (modules/),
#                                extension modules (DLLs/), plib/, db3/, help/ and the rest;
#                                read only at run time (the user's files go to the XDG folders)
#   <prefix>/bin/decldesk        a link to the program
#   <prefix>/share/applications, share/icons/hicolor, share/mime/packages
#                                the desktop entry, the icon and the archive file kind
#   <prefix>/share/doc/decldesk  the licence and the third-party licences

set(DECLDESK_INSTALL_DIR lib/decldesk)

# Every target of the tree below `dir`.
function(decldesk_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    decldesk_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The program's binaries are the targets built into bin/ (tests, benchmarks
# and test fixtures are built elsewhere); each goes to the same place below
# lib/decldesk and finds the libraries through a path relative to itself.
decldesk_collect_targets(${PROJECT_SOURCE_DIR} _all_targets)
set(_binary_names)
foreach(target ${_all_targets})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    get_target_property(dir ${target} LIBRARY_OUTPUT_DIRECTORY)
  else()
    continue()
  endif()
  get_target_property(skip ${target} DECLDESK_NO_INSTALL)
  if(skip OR NOT dir)
    continue()
  endif()
  cmake_path(IS_PREFIX DECLDESK_BIN_DIR "${dir}" NORMALIZE inside)
  if(NOT inside)
    continue()
  endif()
  file(RELATIVE_PATH sub ${DECLDESK_BIN_DIR} ${dir})
  set(origin "$ORIGIN")
  if(sub)
    string(REGEX REPLACE "[^/]+" ".." up "${sub}")
    set(origin "$ORIGIN/${up}")
  endif()
  # The build tree lays the program out as it is installed, so the build
  # links with the installed path alone: a path CMake can rewrite at install
  # ends in an empty entry, the working folder, which the loader then tries
  # for every system library.
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${origin}" BUILD_WITH_INSTALL_RPATH ON)
  install(TARGETS ${target}
    RUNTIME DESTINATION ${DECLDESK_INSTALL_DIR}/${sub}
    LIBRARY DESTINATION ${DECLDESK_INSTALL_DIR}/${sub}
    NAMELINK_SKIP)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  list(APPEND _binary_names ${name})
  list(APPEND _program_targets ${target})
endforeach()

# The structure templates of the databases a new workplace gets, made by the
# program's own first start (cmake/DbTemplates.cmake) whenever a binary of it changes.
set(_templates_stamp ${CMAKE_BINARY_DIR}/dbtemplates.stamp)
add_custom_command(OUTPUT ${_templates_stamp}
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:decldesk> -DOUT=${DECLDESK_BIN_DIR}/db3/templates
          -DWORK=${CMAKE_BINARY_DIR}/dbtemplates-run -P ${PROJECT_SOURCE_DIR}/cmake/DbTemplates.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${_templates_stamp}
  DEPENDS ${_program_targets} ${PROJECT_SOURCE_DIR}/cmake/DbTemplates.cmake
  COMMENT "structure templates db3/templates")
add_custom_target(decldesk_dbtemplates ALL DEPENDS ${_templates_stamp})
add_dependencies(decldesk_dbtemplates decldesk_scripts decldesk_blanks decldesk_refdata decldesk_help)
if(TARGET benchmarks)
  add_dependencies(benchmarks decldesk_dbtemplates)
endif()

# What `make run` builds: the program with its libraries, module files and the
# folders the build lays beside it, never the test programs.
add_custom_target(decldesk_program)
add_dependencies(decldesk_program ${_program_targets} decldesk_scripts decldesk_blanks decldesk_refdata
  decldesk_help decldesk_dbtemplates)

# The data folders and files that the build lays beside the program, without
# the binaries (installed above) and without what a program run in the build
# tree may have left there.
set(_exclude PATTERN "*.so" EXCLUDE PATTERN "*.so.*" EXCLUDE PATTERN "Log_*.txt" EXCLUDE
  PATTERN "*.lock" EXCLUDE)
foreach(name ${_binary_names})
  list(APPEND _exclude PATTERN "${name}" EXCLUDE)
endforeach()
install(DIRECTORY ${DECLDESK_BIN_DIR}/ DESTINATION ${DECLDESK_INSTALL_DIR}
  USE_SOURCE_PERMISSIONS ${_exclude})

# The program's folders exist even when empty, so that the program never
# makes one below the prefix (services/startup: ProgramSubFolders).
foreach(sub modules DLLs plib db3 js Blanks macros help)
  install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${DECLDESK_INSTALL_DIR}/${sub}\")")
endforeach()

install(CODE "
  set(_link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/decldesk\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../${DECLDESK_INSTALL_DIR}/decldesk \"\${_link}\" SYMBOLIC)
  message(STATUS \"Installing: \${_link}\")")

install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/decldesk.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/decldesk-mime.xml
  DESTINATION share/mime/packages RENAME decldesk.xml)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor DESTINATION share/icons)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/decldesk.svg DESTINATION share/icons/hicolor/scalable/apps)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/decldesk)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/licenses/ DESTINATION share/doc/decldesk/third-party)
install(FILES
  ${PROJECT_SOURCE_DIR}/resources/images/theme/README.md
  ${PROJECT_SOURCE_DIR}/resources/images/theme/copyright
  ${PROJECT_SOURCE_DIR}/resources/images/theme/COPYING.LGPL-3
  ${PROJECT_SOURCE_DIR}/resources/images/theme/COPYING.GPL-3
  DESTINATION share/doc/decldesk/third-party/breeze-icons)

# The Debian package (`make package`). The libraries it needs come from the
# binaries (dpkg-shlibdeps); the rest is what the program loads by name:
# the encrypted SQLite driver, the Excel workbook writer libxlsxwriter, the
# XML libraries libxml2 and libxslt, the old workbooks' reader libfreexl and
# the QR code library libqrencode (opened with dlopen at their first use), the scripts' PostgreSQL
# client, the report fonts and the desktop's file kinds. Recommended: what the
# program works without and says so when missing: Qt's Russian texts of its
# standard buttons and dialogs (without them they are English; the start
# logs where it looked), LibreOffice for the supplements' "Word" export
# ("Ошибка при экспорте в формат Microsoft Word." without it), the SVG icons
# and the image formats.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME decldesk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "decldesk")
set(CPACK_PACKAGE_CONTACT "decldesk maintainers <decldesk@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "customs declarations for brokers, importers and exporters")
set(CPACK_PACKAGE_DESCRIPTION
  "decldesk prepares the customs declaration for goods with its goods items and the documents that travel with it, checks it, calculates the customs payments and exchanges it with the customs systems.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsqlcipher0, libxlsxwriter4, libxml2, libxslt1.1, libfreexl1, libqrencode4, python3-psycopg2, fonts-liberation, shared-mime-info")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "libqt6svg6, qt6-image-formats-plugins, qt6-translations-l10n, libreoffice-writer-nogui | libreoffice-writer, libsaxonhe-java, default-jre-headless")
include(CPack)
