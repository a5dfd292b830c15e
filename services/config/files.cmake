# files of services/config/

# Argument lists, configuration data objects, string adapters and field
# helpers; the configuration manager; the program settings and their accessors.
list(APPEND SERVICES_SOURCES
  config/zrn_configintf.h config/zrn_argsintf.h
  config/namevaluelist.h config/namevaluelist.cpp
  config/zrn_args.h config/zrn_args.cpp
  config/configdata.h config/configdata.cpp
  config/zrn_stringsadapter.h config/zrn_stringsadapter.cpp
  config/fieldutils.h config/fieldutils.cpp
  config/configregistry_p.h config/configregistry.cpp
  config/hostworkdir.cpp
  config/zrn_configmanager.h config/zrn_configmanager.cpp
  config/programsettings.h config/programsettings.cpp
  config/settingsaccessors.h config/settingsaccessors.cpp)
list(APPEND SERVICES_TESTS
  tests/config_args_test.cpp
  tests/config_manager_test.cpp
  tests/settings_test.cpp)

# The program settings dialog and the neighbouring routines it calls.
list(APPEND SERVICES_SOURCES
  config/neighbourservices.h config/neighbourservices.cpp
  config/settingsdialog.h config/settingsdialog.cpp)
list(APPEND SERVICES_TESTS
  tests/settingsdialog_test.cpp)
