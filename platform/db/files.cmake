# files of platform/db/: the dataset engine and the provider protocol
list(APPEND PLATFORM_SOURCES
  db/dbtypes.h db/dbtypes.cpp
  db/dberrors.h db/dberrors.cpp
  db/safecall.h
  db/fielddefs.h db/fielddefs.cpp
  db/field.h db/field.cpp
  db/params.h db/params.cpp
  db/recordstore_p.h db/recordstore.cpp
  db/filterexpr_p.h db/filterexpr.cpp
  db/datapacket.h db/datapacket.cpp
  db/dataset.h db/dataset_p.h db/dataset.cpp db/dataset_search.cpp db/dataset_log.cpp db/dataset_check.cpp
  db/datasource.h db/datasource.cpp
  db/appserver.h
  db/providerserver.h db/providerserver.cpp
  db/remoteserver.h db/remoteserver.cpp
  db/clientdataset.h db/clientdataset.cpp
  db/provider.h db/provider.cpp
  db/memappserver.h db/memappserver.cpp)
list(APPEND PLATFORM_TESTS
  tests/dataset_check.h tests/dataset_test.cpp tests/dataset_provider_test.cpp)
