# files of exchange/xmlload/: the map objects of the XML load, the load of
# declarations and their customs value declarations, and the file choice
list(APPEND EXCHANGE_SOURCES
  xmlload/mapobject.h xmlload/mapobject.cpp
  xmlload/xmlmapobject.h xmlload/xmlmapobject.cpp
  xmlload/dtsloader.h xmlload/dtsloader.cpp
  xmlload/xmlload.h xmlload/xmlload.cpp
  xmlload/xmlselect.h xmlload/xmlselect.cpp)

list(APPEND EXCHANGE_TESTS
  tests/xmlload_fixture.h
  tests/mapobject_test.cpp
  tests/xmlload_test.cpp)
