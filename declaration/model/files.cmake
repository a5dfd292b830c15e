# files of declaration/model/: the declaration data module and its services
list(APPEND DECLARATION_SOURCES
  model/dm.h model/dm.cpp model/dm_p.h model/dm_sql.cpp
  model/dm_server.cpp model/dm_numbering.cpp model/dm_lock.cpp
  model/dm_delete.cpp model/dm_services.cpp model/dm_startup.h model/dm_startup.cpp)
list(APPEND DECLARATION_TESTS
  tests/dm_fixture.h tests/dm_test.cpp tests/dm_numbering_test.cpp
  tests/dm_lock_test.cpp tests/dm_delete_test.cpp
  tests/dm_pg_test.cpp tests/dm_startup_test.cpp)

# type conditions, settings types and field settings
list(APPEND DECLARATION_SOURCES
  model/typeconditions.h model/typeconditions.cpp
  model/settingstypes.h model/settingstypes.cpp
  model/fieldsettings.h model/fieldsettings.cpp)
list(APPEND DECLARATION_TESTS)
