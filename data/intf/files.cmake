# files of data/intf/
