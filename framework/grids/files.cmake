# files of framework/grids/
