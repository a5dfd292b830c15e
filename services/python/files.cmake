# files of services/python/
