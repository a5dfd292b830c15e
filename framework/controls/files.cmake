# files of framework/controls/
