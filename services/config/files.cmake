# files of services/config/
