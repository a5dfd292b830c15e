# files of data/excel/
