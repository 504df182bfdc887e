# Sources of src/view: core (no Qt) and Qt program.
list(APPEND TESSORAL_CORE_SOURCES
  src/view/ViewModel.cpp)
list(APPEND TESSORAL_GUI_SOURCES
  src/view/ImageView.cpp
  src/view/TitleScreen.cpp
  src/view/InfoCommands.cpp
  src/view/AboutDialog.cpp)
