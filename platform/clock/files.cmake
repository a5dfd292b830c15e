list(APPEND PLATFORM_SOURCES clock/localzone.h clock/localzone.cpp)
list(APPEND PLATFORM_TESTS tests/localzone_test.cpp)
