# files of services/startup/
