# files of calc/contracts/: the contract calculation, its database, words and reports
list(APPEND CALC_SOURCES
  contracts/dm_con.h contracts/dm_con.cpp
  contracts/units.h contracts/units.cpp
  contracts/contractcalc.h contracts/contractcalc.cpp
  contracts/contractexcel.h contracts/contractexcel.cpp
  contracts/contractreport.h contracts/contractreport.cpp
  contracts/fmkontrakt.h contracts/fmkontrakt.cpp)
list(APPEND CALC_TESTS
  tests/dm_con_test.cpp tests/units_test.cpp tests/contractcalc_test.cpp tests/contractreport_test.cpp tests/fmkontrakt_test.cpp tests/contractinstall_test.cpp)
