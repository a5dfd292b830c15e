# files of services/tools/
