# files of reference/registers/: the register of legal entities, its banks and accounts
list(APPEND REFERENCE_SOURCES
  registers/dm_reg_ti.h registers/dm_reg_ti.cpp
  registers/reg_tiintf.h
  registers/reg_timanager.h registers/reg_timanager.cpp
  registers/fmbanklist.h registers/fmbanklist.cpp
  registers/fmreg_bank.h registers/fmreg_bank.cpp
  registers/fmreg_ti.h registers/fmreg_ti.cpp)
list(APPEND REFERENCE_TESTS
  tests/reg_ti_fixture.h
  tests/dm_reg_ti_test.cpp
  tests/reg_timanager_test.cpp
  tests/reg_tiwindows_test.cpp)
