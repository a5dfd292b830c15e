# pymodules/zrnExport/: the module zrnExport (bin/DLLs/zrnExport.so), a report
# engine template to PDF or to the preview with the data of a script object
add_library(zrnExport MODULE
  zrnExport/zrnexport_module.cpp zrnExport/pyreporterrors.h
  zrnExport/zrnexport.h zrnExport/zrnexport.cpp)
target_include_directories(zrnExport PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(zrnExport PRIVATE decldesk_pymodules decldesk_printing decldesk_services
  decldesk_platform Qt6::Widgets pybind11::module)
set_target_properties(zrnExport PROPERTIES
  PREFIX "" SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY ${DECLDESK_BIN_DIR}/DLLs
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  BUILD_RPATH "$ORIGIN/..")
list(APPEND PYMODULES_TESTS tests/zrnexport_test.cpp)
list(APPEND PYMODULES_TEST_MODULES zrnExport)
