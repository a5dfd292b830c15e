# files of data/services/
