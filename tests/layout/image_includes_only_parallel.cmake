# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source file of src/image/ includes a header of the project
# from any folder but image/ itself and the support folder below it,
# parallel/.
# Run as: cmake -DSOURCE_DIR=... -P image_includes_only_parallel.cmake
file(GLOB files ${SOURCE_DIR}/src/image/*.cpp ${SOURCE_DIR}/src/image/*.h)
if(NOT files)
  message(FATAL_ERROR "no source file in ${SOURCE_DIR}/src/image")
endif()
foreach(f ${files})
  # Every include of a header by folder: "folder/name.h" or <folder/name.h>
  # for a folder of src/.
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*/")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^/\">]*)/.*" "\\1" folder "${line}")
    if(IS_DIRECTORY ${SOURCE_DIR}/src/${folder} AND NOT folder STREQUAL "image" AND NOT folder STREQUAL "parallel")
      list(APPEND offenders "${f}: ${line}")
    endif()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "src/image/ including from above it:\n${text}")
endif()
