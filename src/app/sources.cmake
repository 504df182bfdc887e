# Sources of src/app: Qt program.
list(APPEND TESSORAL_GUI_SOURCES
  src/app/MainApp.cpp
  src/app/TSLWindow.cpp
  src/app/DocumentCommands.cpp
)
