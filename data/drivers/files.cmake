# files of data/drivers/
