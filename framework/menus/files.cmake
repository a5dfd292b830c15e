# files of framework/menus/
