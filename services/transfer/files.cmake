# files of services/transfer/: the workplace transfer through a ZIP archive
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
list(APPEND SERVICES_SOURCES
  transfer/zipfile.h transfer/zipfile.cpp
  transfer/zrn_transfer.h transfer/zrn_transfer.cpp)
list(APPEND SERVICES_LIBS PkgConfig::LIBZIP)
list(APPEND SERVICES_TESTS
  tests/transfer_test.cpp)
