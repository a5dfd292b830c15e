# files of data/modules/
