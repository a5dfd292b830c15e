# files of declaration/pickers/: dictionary groups, country codes, box 44
# document kinds, preference documents, the goods item choice and the small
# selectors

list(APPEND DECLARATION_SOURCES
  pickers/dictgroups.h pickers/dictgroups.cpp
  pickers/codenam.h pickers/codenam.cpp
  pickers/codenamwindow.h
  pickers/codenamform.h pickers/codenamform.cpp
  pickers/smallpickers.h pickers/smallpickers.cpp
  pickers/countries.h pickers/countries.cpp
  pickers/g44docs.h pickers/g44docs.cpp
  pickers/g32select.h pickers/g32select.cpp
  pickers/declsearch.h pickers/declsearch.cpp
  pickers/gtdscripts.h pickers/gtdscripts.cpp
  pickers/scriptstrings.h pickers/scriptstrings.cpp
  pickers/g44pref.h pickers/g44pref.cpp
  pickers/fieldpickers.h pickers/fieldpickers.cpp
  pickers/pickerservices.h pickers/pickerservices.cpp
  pickers/tnaddinfo.h pickers/tnaddinfo.cpp
  pickers/linkobj.h pickers/linkobj.cpp)
list(APPEND DECLARATION_TESTS
  tests/pickers_test.cpp
  tests/g32select_db_test.cpp
  tests/declsearch_db_test.cpp
  tests/linkobj_test.cpp)
