# The vehicle entry declaration and the motor insurance policies.
list(APPEND DOCUMENTS_SOURCES
  vehicles/vehiclesinstall.h vehicles/vehiclesinstall.cpp
  vehicles/autodecl.h vehicles/autodecl.cpp
  vehicles/osago.h vehicles/osago.cpp
  ${PROJECT_SOURCE_DIR}/resources/images/osago/osago.qrc)
list(APPEND DOCUMENTS_TESTS)
