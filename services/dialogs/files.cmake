# files of services/dialogs/
