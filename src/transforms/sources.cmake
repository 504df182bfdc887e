# Sources of src/transforms: core (no Qt) and Qt program.
list(APPEND TESSORAL_CORE_SOURCES
  src/transforms/Fft.cpp
  src/transforms/Dft8x8.cpp
  src/transforms/Dft256x256.cpp
  src/transforms/Dct8x8.cpp
  src/transforms/Spectrum.cpp)
list(APPEND TESSORAL_GUI_SOURCES
  src/transforms/SubWindow.h
  src/transforms/SubWindow.cpp
  src/transforms/TransformCommands.cpp)
