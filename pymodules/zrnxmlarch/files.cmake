# files of pymodules/zrnxmlarch/: the archive tables' data module
list(APPEND PYEXCHANGE_SOURCES
  zrnxmlarch/xmlarch_data.h zrnxmlarch/xmlarch_data.cpp)
list(APPEND PYEXCHANGE_MODULES zrnxmlarch)
