# Sources of src/resources: the command table, dialog templates and icon (Qt program).
list(APPEND TESSORAL_GUI_SOURCES
  src/resources/Icon.cpp
  src/resources/DialogTemplates.cpp)
