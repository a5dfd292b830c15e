# files of printing/report/: the report engine
