# files of declaration/model/: the declaration data module and its services
list(APPEND DECLARATION_SOURCES
  model/dm.h model/dm.cpp model/dm_p.h model/dm_sql.cpp
  model/dm_server.cpp model/dm_numbering.cpp model/dm_lock.cpp
  model/dm_delete.cpp model/dm_services.cpp model/dm_startup.h model/dm_startup.cpp
  model/archivetable.h model/archivetable.cpp
  model/dd.h model/dd.cpp model/dd_archive.cpp model/dd_defaults.cpp model/dd_services.cpp)
list(APPEND DECLARATION_TESTS
  tests/dm_fixture.h tests/dm_test.cpp tests/dm_numbering_test.cpp
  tests/dm_lock_test.cpp tests/dm_delete_test.cpp
  tests/dm_pg_test.cpp tests/dm_startup_test.cpp tests/firststart_test.cpp tests/dd_test.cpp)

# type conditions, settings types and field settings, with the built-in
# field defaults as a resource (registered by a static initializer).
qt_add_resources(DECLARATION_FIELDDEFAULTS_RESOURCES model/fielddefaults.qrc)
set_source_files_properties(${DECLARATION_FIELDDEFAULTS_RESOURCES} PROPERTIES
  SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
list(APPEND DECLARATION_SOURCES
  ${DECLARATION_FIELDDEFAULTS_RESOURCES}
  model/currentrow_p.h model/memtable_p.h
  model/pendingservices.h model/pendingservices.cpp
  model/typeconditions.h model/typeconditions.cpp
  model/dtssettingstypes.h model/dtssettingstypes.cpp
  model/settingstypes.h model/settingstypes.cpp
  model/fielddefaults.h model/fielddefaults.cpp
  model/fieldsettings.h model/fieldsettings.cpp
  model/fieldsettingsedit.h model/fieldsettingsedit.cpp
  model/formulaparser.h model/formulaparser.cpp
  model/usersettings.h model/usersettings.cpp
  model/declcopy.h model/declcopy.cpp
  model/xmlcheckplugin.h model/xmlcheck.h model/xmlcheck.cpp)
list(APPEND DECLARATION_TESTS
  tests/typeconditions_test.cpp
  tests/usersettings_test.cpp
  tests/declcopy_db_test.cpp
  tests/xmlcheck_test.cpp
  tests/settingstypes_test.cpp
  tests/dtsrules_test.cpp
  tests/fielddefaults_test.cpp
  tests/fieldsettings_test.cpp
  tests/fieldsettings_restore_test.cpp)

# The list data module and the services of other parts it calls.
list(APPEND DECLARATION_SOURCES
  model/listservices.h model/listservices.cpp
  model/listdata.h model/listdata.cpp)

# The field rules of the main sheet, the declaration's helper routines, the
# sheet filling and box 36, with the reference data and services they ask.
list(APPEND DECLARATION_SOURCES
  model/declrefdata.h model/declrefdata.cpp
  model/dtsmethods.h model/dtsmethods.cpp
  model/declhelpers.h model/declhelpers.cpp
  model/g36codes.h model/g36codes.cpp
  model/sheetfill.h model/sheetfill.cpp
  model/mainsheetrules.h model/mainsheetrules.cpp
  model/goodspreferences.h model/goodspreferences.cpp)
list(APPEND DECLARATION_TESTS
  tests/refdata_fixture.h tests/mainsheetrules_test.cpp tests/mainsheetrules_db_test.cpp)
list(APPEND DECLARATION_TESTS
  tests/list_fixture.h
  tests/listdata_test.cpp)

# goods-item and payment rules, the data helpers, deleting and renumbering goods items
list(APPEND DECLARATION_SOURCES
  model/ruleguards_p.h
  model/goodsmaintenance.h model/goodsmaintenance.cpp
  model/goodsrules.h model/goodsrules.cpp
  model/dmhelpers.h model/dmhelpers.cpp
  model/paymentrules.h model/paymentrules.cpp)
list(APPEND DECLARATION_TESTS
  tests/tnvedfake.h tests/goodsrules_test.cpp
  tests/paymentrules_test.cpp tests/dmhelpers_test.cpp)

# adjustment declarations: correction marks and their queries, the adjustment,
# transport, document, inventory and other-document rules
list(APPEND DECLARATION_SOURCES
  model/corrections.h model/corrections.cpp
  model/kdtdigests.h model/kdtdigests.cpp
  model/kdtrules.h model/kdtrules.cpp
  model/transportrules.h model/transportrules.cpp
  model/odocrules.cpp)
list(APPEND DECLARATION_TESTS
  tests/corrections_test.cpp tests/kdtdigests_test.cpp tests/kdtrules_db_test.cpp
  tests/transportrules_test.cpp tests/odocrules_db_test.cpp)

# The output types of the supplement points (with the shipped points as a
# resource), the print-text generator, the supplement text writers and the
# goods packages.
qt_add_resources(DECLARATION_OUTTYPES_RESOURCES model/outtypes.qrc)
set_source_files_properties(${DECLARATION_OUTTYPES_RESOURCES} PROPERTIES
  SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
list(APPEND DECLARATION_SOURCES
  ${DECLARATION_OUTTYPES_RESOURCES}
  model/outtypes.h model/outtypes.cpp
  model/printtexts.h model/printtexts.cpp
  model/printwriters.h model/printwriters.cpp
  model/packages.h model/packages.cpp)
list(APPEND DECLARATION_TESTS
  tests/outtypes_test.cpp tests/printtexts_test.cpp tests/printwriters_test.cpp
  tests/printwriters_db_test.cpp tests/packages_test.cpp)

# The customs value declaration's cost graphs, sheet helpers and rules, and
# the vehicle card rules.
list(APPEND DECLARATION_SOURCES
  model/dtsgraphs.h model/dtsgraphs.cpp
  model/dtssheethelpers.h model/dtssheethelpers.cpp
  model/dtsrules.cpp
  model/cardtsrules.cpp)
list(APPEND DECLARATION_TESTS
  tests/doccreation_db_test.cpp
  tests/declarchive_test.cpp
  tests/listcommands_test.cpp
  tests/oldarchive_test.cpp)

# The declaration archive files: writing and loading them.
list(APPEND DECLARATION_SOURCES
  model/declarchive.h model/declarchive.cpp model/declarchivefile.cpp
  model/oldarchive.h model/oldarchive.cpp model/oldarchivefile.cpp)

# The rules of the other secondary documents, the phrase dictionary, the
# inventory templates and the filling of the declaration from vehicle cards.
list(APPEND DECLARATION_SOURCES
  model/otherdocrules.cpp
  model/phrases.h model/phrases.cpp
  model/invtemplates.h model/invtemplates.cpp
  model/cardfill.h model/cardfill.cpp)
list(APPEND DECLARATION_TESTS
  tests/formulaparserfake.h tests/otherdocrules_db_test.cpp
  tests/invtemplates_db_test.cpp
  tests/cardfill_fixture.h tests/cardfill_db_test.cpp)
