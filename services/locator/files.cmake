# files of services/locator/
