# files of printing/supplements/: the supplement texts and their windows
list(APPEND PRINTS_SOURCES)
list(APPEND PRINTS_TESTS)
