# files of declaration/editors/: the box editors of the sheets

# The editor base, the address dialogs and lists, the exchange with the
# participants register, the participant and statement editors, and what
# they call of other parts of the program.
list(APPEND DECLARATION_SOURCES
  editors/editorservices.h editors/editorservices.cpp
  editors/geditor.h editors/geditor.cpp
  editors/addresses.h editors/addresses.cpp
  editors/addresslists.h editors/addresslists.cpp
  editors/reg_tiaddr.h editors/reg_tiaddr.cpp
  editors/regexchange.h editors/regexchange.cpp
  editors/entityeditor.h editors/entityeditor.cpp
  editors/kl54.h editors/kl54.cpp
  editors/g30edit.h editors/g30edit.cpp
  editors/g50edit.h editors/g50edit.cpp)
list(APPEND DECLARATION_TESTS
  tests/editors_test.cpp
  tests/editors_db_test.cpp
  tests/kl54_db_test.cpp
  tests/boxeditors_db_test.cpp)

# The phrase dictionary window.
list(APPEND DECLARATION_SOURCES
  editors/frase.h editors/frase.cpp
  editors/templlist.h editors/templlist.cpp)
list(APPEND DECLARATION_TESTS
  tests/phrases_db_test.cpp
  tests/templlist_db_test.cpp)

# The value choice of supplement fields and the field-properties dialog.
list(APPEND DECLARATION_SOURCES
  editors/valuechoice.h editors/valuechoice.cpp
  editors/fields.h editors/fields.cpp)
list(APPEND DECLARATION_TESTS
  tests/valuechoice_test.cpp
  tests/fields_test.cpp)
