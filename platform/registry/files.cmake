# The registry stand-in: keys and values per root in files under the user's
# config folder, the ".reg" text format, and secrets protected for the user.
find_package(OpenSSL REQUIRED)
list(APPEND PLATFORM_SOURCES
  registry/registry.h registry/registry.cpp
  registry/regstore_p.h registry/regstore.cpp registry/filestamp.h
  registry/regfile.cpp
  registry/secret.h registry/secret.cpp)
# OpenSSL's headers only: libcrypto is opened at its first use (delayload/).
if(NOT TARGET decldesk_openssl_headers)
  add_library(decldesk_openssl_headers INTERFACE)
  target_include_directories(decldesk_openssl_headers INTERFACE ${OPENSSL_INCLUDE_DIR})
endif()
list(APPEND PLATFORM_PRIVATE_LIBS decldesk_openssl_headers)
list(APPEND PLATFORM_TESTS
  tests/registry_test.cpp
  tests/secret_test.cpp)
