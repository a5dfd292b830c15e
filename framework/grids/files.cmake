# files of framework/grids/

# The data grid over a dataset model, data-aware edits, grid layouts in
# Data3.ini, the column-settings dialog and the grid helpers.
list(APPEND FRAMEWORK_SOURCES
  grids/dbgrid.h grids/dbgrid.cpp
  grids/dbcontrols.h grids/dbcontrols.cpp
  grids/gridlayout.h grids/gridlayout.cpp
  grids/gridutils.h grids/gridutils.cpp
  grids/gridsettings.h grids/gridsettings.cpp
  grids/zrn_grid.h grids/zrn_grid.cpp)
list(APPEND FRAMEWORK_TESTS
  tests/grid_test.cpp)
