# files of printing/texts/: the print texts of the declaration's boxes
list(APPEND PRINTS_SOURCES
  texts/printsinstall.h texts/printsinstall.cpp)
list(APPEND PRINTS_TESTS)
