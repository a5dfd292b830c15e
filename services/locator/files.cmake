# files of services/locator/

# The control locator (XML node -> the window and control that edit it) and
# the value lookup through a dataset's index.
list(APPEND SERVICES_SOURCES
  locator/controllocator.h locator/controllocator.cpp
  locator/valuelookup.h locator/valuelookup.cpp)
list(APPEND SERVICES_TESTS
  tests/locator_test.cpp
  tests/valuelookup_test.cpp)
