# files of data/client/
