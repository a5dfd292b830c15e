# The registry stand-in: keys and values per root in files under the user's
# config folder, the ".reg" text format, and secrets protected for the user.
find_package(OpenSSL REQUIRED)
list(APPEND PLATFORM_SOURCES
  registry/registry.h registry/registry.cpp
  registry/regstore_p.h registry/regstore.cpp
  registry/regfile.cpp
  registry/secret.h registry/secret.cpp)
list(APPEND PLATFORM_PRIVATE_LIBS OpenSSL::Crypto)
list(APPEND PLATFORM_TESTS
  tests/registry_test.cpp
  tests/secret_test.cpp)
