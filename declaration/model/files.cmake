# files of declaration/model/: the declaration data module and its services
list(APPEND DECLARATION_SOURCES
  model/dm.h model/dm.cpp)
list(APPEND DECLARATION_TESTS
  tests/dm_test.cpp)

# type conditions, settings types and field settings
list(APPEND DECLARATION_SOURCES
  model/currentrow_p.h model/memtable_p.h
  model/pendingservices.h model/pendingservices.cpp
  model/typeconditions.h model/typeconditions.cpp
  model/dtssettingstypes.h model/dtssettingstypes.cpp
  model/settingstypes.h model/settingstypes.cpp
  model/fieldsettings.h model/fieldsettings.cpp)
list(APPEND DECLARATION_TESTS
  tests/typeconditions_test.cpp
  tests/settingstypes_test.cpp)
