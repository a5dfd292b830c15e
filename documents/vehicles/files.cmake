# The vehicle entry declaration, the motor insurance policies, the vehicle
# cards with their reference dialogs, exports and import, and the recycling fee.
list(APPEND DOCUMENTS_SOURCES
  vehicles/vehiclesinstall.h vehicles/vehiclesinstall.cpp
  vehicles/autodecl.h vehicles/autodecl.cpp
  vehicles/osago.h vehicles/osago.cpp
  vehicles/tsdocument.h vehicles/tsdocument.cpp
  vehicles/tsreference.h vehicles/tsreference.cpp
  vehicles/vinkeyboard.h vehicles/vinkeyboard.cpp
  vehicles/cardts.h vehicles/cardts.cpp
  vehicles/cardtsexport.h vehicles/cardtsexport.cpp
  vehicles/cardtsimport.h vehicles/cardtsimport.cpp
  vehicles/ptsexport.h vehicles/ptsexport.cpp
  vehicles/ufees.h vehicles/ufees.cpp
  ${PROJECT_SOURCE_DIR}/resources/images/osago/osago.qrc)
list(APPEND DOCUMENTS_TESTS
  tests/vehicles/vehiclesfixture.h
  tests/vehicles/tsreference_test.cpp
  tests/vehicles/cardtsprogram_test.cpp
  tests/vehicles/cardtsexport_test.cpp
  tests/vehicles/cardtsimport_test.cpp
  tests/vehicles/ptsexport_test.cpp
  tests/vehicles/ufeesprogram_test.cpp)
# The X headers' macros stay out of the other sources' batches.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/vehicles/vinkeyboard.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# The vehicle passport blank beside the program (bin/psm.xls), made from its text.
find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter)
set(_psm_source ${PROJECT_SOURCE_DIR}/resources/templates/psm.txt)
set(_xls_tool ${PROJECT_SOURCE_DIR}/tools/xls/make_xls.py)
add_custom_command(OUTPUT ${DECLDESK_BIN_DIR}/psm.xls
  COMMAND ${Python3_EXECUTABLE} -B ${_xls_tool} --out ${DECLDESK_BIN_DIR}/psm.xls ${_psm_source}
  DEPENDS ${_xls_tool} ${_psm_source}
  COMMENT "vehicle passport blank psm.xls")
set_source_files_properties(${DECLDESK_BIN_DIR}/psm.xls PROPERTIES GENERATED ON HEADER_FILE_ONLY ON)
list(APPEND DOCUMENTS_SOURCES ${DECLDESK_BIN_DIR}/psm.xls)
