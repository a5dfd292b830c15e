# files of data/intf/: table descriptions, parameters, records and their interfaces
list(APPEND DATA_SOURCES
  intf/zrn_streamintf.h intf/zrn_stream.h intf/zrn_stream.cpp
  intf/zrn_componentintf.h
  intf/zrn_aliasintf.h
  intf/zrn_dbparamsintf.h intf/zrn_dbparams.h intf/zrn_dbparams.cpp
  intf/zrn_variants.h intf/zrn_variants.cpp
  intf/zrn_dbmanagerintf.h
  intf/dbfileintf.h
  intf/dbtemplateintf.h
  intf/dbstartcheckintf.h
  intf/zrn_fields.h intf/zrn_fields.cpp
  intf/dbtools.h intf/dbtools.cpp
  intf/zrn_recordintf.h intf/zrn_record.h intf/zrn_record.cpp)
list(APPEND DATA_TESTS
  tests/params_test.cpp
  tests/dbtools_test.cpp
  tests/record_test.cpp)
