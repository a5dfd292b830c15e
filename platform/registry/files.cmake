# files of platform/registry/
