# files of data/drivers/: the provider server, the SQL providers and the drivers
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
list(APPEND DATA_SOURCES
  drivers/zrn_appserver.h drivers/zrn_appserver.cpp
  drivers/sqlconnection.h drivers/sqlconnection.cpp
  drivers/sqliteapi_p.h drivers/sqlitedb.h drivers/sqlitedb.cpp
  drivers/sqlprovider.h drivers/sqlprovider.cpp
  drivers/zrn_data.h drivers/zrn_data.cpp
  drivers/sqlitefile.h drivers/sqlitefile.cpp
  drivers/sqlitepreload.h drivers/sqlitepreload.cpp
  drivers/sqlitetemplatecopy.h drivers/sqlitetemplatecopy.cpp
  drivers/sqlitedrv.h drivers/sqlitedrv.cpp
  drivers/pgdb.h drivers/pgdb.cpp
  drivers/pgdrv.h drivers/pgdrv.cpp)
list(APPEND DATA_TESTS
  tests/provider_server_test.cpp
  tests/sqlite_datamodule_test.cpp
  tests/driver_conformance_test.cpp
  tests/pg_datamodule_test.cpp)
list(APPEND DATA_LIBS PkgConfig::SQLITE3)
# libpq's headers only: the PostgreSQL driver opens the client library at its
# first connection, so the program does not load it (and TLS, Kerberos, LDAP)
# at every start.
if(NOT TARGET decldesk_libpq_headers)
  add_library(decldesk_libpq_headers INTERFACE)
  target_include_directories(decldesk_libpq_headers INTERFACE ${LIBPQ_INCLUDE_DIRS})
endif()
list(APPEND DATA_PRIVATE_LIBS decldesk_libpq_headers)
# the uni table, session folders, strings objects and the driver module objects
list(APPEND DATA_SOURCES
  drivers/zrn_unitable.h drivers/zrn_unitable.cpp
  drivers/zrn_sessionmanager.h drivers/zrn_sessionmanager.cpp
  drivers/zrn_strings.h drivers/zrn_strings.cpp)
# the BDE driver over table files of platform/dbf
list(APPEND DATA_SOURCES
  drivers/dstable.h drivers/dstable.cpp
  drivers/bdedrv.h drivers/bdedrv.cpp
  drivers/bdedrv_module.h drivers/bdedrv_module.cpp)
list(APPEND DATA_TESTS
  tests/bde_datamodule_test.cpp
  tests/dstable_test.cpp)
list(APPEND DATA_SOURCES
  drivers/drivermodules.h drivers/drivermodules.cpp)
list(APPEND DATA_PRIVATE_LIBS decldesk_modulekit)
list(APPEND DATA_TESTS
  tests/session_test.cpp)
