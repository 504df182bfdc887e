# Sources of src/platform: core (no Qt) and Qt program.
list(APPEND TESSORAL_GUI_SOURCES
  src/platform/QtDialogs.cpp
  src/platform/TemplateDialog.cpp)
