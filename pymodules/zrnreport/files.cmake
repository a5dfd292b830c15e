# pymodules/zrnreport/: the module zrnreport (bin/DLLs/zrnreport.so), a report
# of a script's request in the preview window TFormRep with printing, saving as
# text, RTF or HTML and the blank designer
add_library(zrnreport MODULE
  zrnreport/zrnreport_module.cpp
  zrnreport/formrep.h zrnreport/formrep.cpp)
target_include_directories(zrnreport PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(zrnreport PRIVATE decldesk_pymodules decldesk_printing decldesk_services
  decldesk_framework decldesk_platform Qt6::Widgets pybind11::module)
set_target_properties(zrnreport PROPERTIES
  PREFIX "" SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY ${DECLDESK_BIN_DIR}/DLLs
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  AUTOMOC ON
  BUILD_RPATH "$ORIGIN/..")
# its prints go through the printer library, opened at the first print
add_dependencies(zrnreport decldesk_printer)
list(APPEND PYMODULES_TESTS tests/zrnreport_test.cpp)
list(APPEND PYMODULES_TEST_MODULES zrnreport)
