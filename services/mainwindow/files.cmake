# files of services/mainwindow/
