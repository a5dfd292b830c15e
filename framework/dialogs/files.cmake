# files of framework/dialogs/
