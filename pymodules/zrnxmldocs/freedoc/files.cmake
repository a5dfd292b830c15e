# files of pymodules/zrnxmldocs/freedoc/: the free-form document editor (library
# decldesk_freedoc, linked by the extension module and its tests)
list(APPEND FREEDOC_SOURCES
  zrnxmldocs/freedoc/fdstrings.h zrnxmldocs/freedoc/fdstrings.cpp
  zrnxmldocs/freedoc/rvitems.h zrnxmldocs/freedoc/rvitems.cpp
  zrnxmldocs/freedoc/nvcontrols.h zrnxmldocs/freedoc/nvcontrols.cpp
  zrnxmldocs/freedoc/freedocxml.h zrnxmldocs/freedoc/freedocxml.cpp zrnxmldocs/freedoc/nestedtables.cpp
  zrnxmldocs/freedoc/freedoc.h zrnxmldocs/freedoc/freedoc.cpp
  zrnxmldocs/freedoc/fdundo.h zrnxmldocs/freedoc/fdundo.cpp
  zrnxmldocs/freedoc/fdactions.h zrnxmldocs/freedoc/fdactions.cpp
  zrnxmldocs/freedoc/fdediting.h zrnxmldocs/freedoc/fdediting.cpp
  zrnxmldocs/freedoc/fdtables.h zrnxmldocs/freedoc/fdtables.cpp
  zrnxmldocs/freedoc/fdforeign.h zrnxmldocs/freedoc/fdforeign.cpp
  zrnxmldocs/freedoc/fddrag.h zrnxmldocs/freedoc/fddrag.cpp
  zrnxmldocs/freedoc/fdtabledialogs.h zrnxmldocs/freedoc/fdtabledialogs.cpp
  zrnxmldocs/freedoc/fdtablecmds.h zrnxmldocs/freedoc/fdtablecmds.cpp
  zrnxmldocs/freedoc/fdcommands.h zrnxmldocs/freedoc/fdcommands.cpp
  zrnxmldocs/freedoc/fdfind.h zrnxmldocs/freedoc/fdfind.cpp
  zrnxmldocs/freedoc/fdcmdactions.cpp)
# the imports of Office files: Excel sheets, Word documents, the parameters, file labels
list(APPEND FREEDOC_SOURCES
  zrnxmldocs/freedoc/fdexcel.h zrnxmldocs/freedoc/fdexcel.cpp
  zrnxmldocs/freedoc/fdimpparams.h zrnxmldocs/freedoc/fdimpparams.cpp
  zrnxmldocs/freedoc/fddocx.h zrnxmldocs/freedoc/fddocx.cpp
  zrnxmldocs/freedoc/fdimport.cpp
  zrnxmldocs/freedoc/fdlabellist.h zrnxmldocs/freedoc/fdlabellist.cpp
  zrnxmldocs/freedoc/fdimportactions.cpp)
list(APPEND PYMODULES_TESTS
  tests/freedoc_test.cpp
  tests/freedoc_display_test.cpp
  tests/freedoc_commands_test.cpp
  tests/freedoc_editing_test.cpp
  tests/freedoc_editing_display_test.cpp
  tests/freedocdisplay.h
  tests/freedoc_commands_display_test.cpp
  tests/freedoc_import_test.cpp
  tests/freedoc_import_display_test.cpp)
