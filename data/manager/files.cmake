# files of data/manager/
