# files of services/tools/

# Resources of the script package, XML configuration versions, version status, long operations.
list(APPEND SERVICES_SOURCES
  tools/resources.h tools/resources.cpp
  tools/versionstatus.h tools/versionstatus.cpp
  tools/longoperation.h tools/longoperation.cpp)
list(APPEND SERVICES_TESTS
  tests/resources_test.cpp)

# Picture and internet-settings facades for other modules; the scripts' error log.
list(APPEND SERVICES_SOURCES
  tools/zrn_image.h tools/zrn_image.cpp
  tools/zrn_internet.h tools/zrn_internet.cpp
  tools/errorlog.h tools/errorlog.cpp
  ${PROJECT_SOURCE_DIR}/resources/images/services_png.qrc)
list(APPEND SERVICES_TESTS
  tests/internet_test.cpp)

# Office documents converted by LibreOffice (soffice --headless).
list(APPEND SERVICES_SOURCES
  tools/officeconverter.h tools/officeconverter.cpp)
list(APPEND SERVICES_TESTS
  tests/officeconverter_test.cpp)
