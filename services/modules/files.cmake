# files of services/modules/
