# Sources of src/ops: core (no Qt) and Qt program.
list(APPEND TESSORAL_CORE_SOURCES
  src/ops/VectorForm.cpp
  src/ops/PointOps.cpp
  src/ops/Convolve3x3.cpp
  src/ops/SliceFields.cpp)

list(APPEND TESSORAL_GUI_SOURCES
  src/ops/PointCommands.cpp
  src/ops/FilterCommands.cpp
  src/ops/SlicingDialogs.cpp)
