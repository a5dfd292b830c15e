# files of services/dbmanager/
