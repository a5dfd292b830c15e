# files of framework/util/
