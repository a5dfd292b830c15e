# files of platform/db/
