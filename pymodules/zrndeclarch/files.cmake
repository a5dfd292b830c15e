# files of pymodules/zrndeclarch/: the declaration tables' structure for the scripts
list(APPEND PYEXCHANGE_SOURCES
  zrndeclarch/declarch.h zrndeclarch/declarch.cpp)
list(APPEND PYEXCHANGE_MODULES zrndeclarch)
