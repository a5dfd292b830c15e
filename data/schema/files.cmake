# files of data/schema/: the declaration schema and the structure data module
