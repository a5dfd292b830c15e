# files of framework/forms/
