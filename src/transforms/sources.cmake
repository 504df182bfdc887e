# Sources of src/transforms: core (no Qt) and Qt program.
list(APPEND TESSORAL_GUI_SOURCES
  src/transforms/SubWindow.h)
