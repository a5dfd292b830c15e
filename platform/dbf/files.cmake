# files of platform/dbf/
