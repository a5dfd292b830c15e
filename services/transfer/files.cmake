# files of services/transfer/: the workplace transfer through a ZIP archive
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
list(APPEND SERVICES_SOURCES
  transfer/zipfile.h transfer/zipfile.cpp
  transfer/zrn_transfer.h transfer/zrn_transfer.cpp)
# libzip's headers only: the transfer opens the library at its first archive;
# the tests build their archives with it directly.
if(NOT TARGET decldesk_libzip_headers)
  add_library(decldesk_libzip_headers INTERFACE)
  target_include_directories(decldesk_libzip_headers INTERFACE ${LIBZIP_INCLUDE_DIRS})
endif()
list(APPEND SERVICES_PRIVATE_LIBS decldesk_libzip_headers)
list(APPEND SERVICES_TEST_LIBS PkgConfig::LIBZIP)
list(APPEND SERVICES_TESTS
  tests/transfer_test.cpp)
