# Sources of src/image: core only.
list(APPEND TESSORAL_CORE_SOURCES
  src/image/DibImage.cpp
  src/image/BmpReader.cpp
  src/image/BmpWriter.cpp
  src/image/Classify.cpp
  src/image/Statistics.cpp)
