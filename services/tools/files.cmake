# files of services/tools/

# Resources of the script package, XML configuration versions, version status, long operations.
list(APPEND SERVICES_SOURCES
  tools/resources.h tools/resources.cpp
  tools/versionstatus.h tools/versionstatus.cpp
  tools/longoperation.h tools/longoperation.cpp)
list(APPEND SERVICES_TESTS
  tests/resources_test.cpp)
