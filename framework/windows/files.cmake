# files of framework/windows/
