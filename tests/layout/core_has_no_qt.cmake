# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source file of a core folder includes a Qt header.
# Run as: cmake -DSOURCE_DIR=... -P core_has_no_qt.cmake
foreach(dir parallel image ops transforms view operations document cli)
  file(GLOB files ${SOURCE_DIR}/src/${dir}/*.cpp ${SOURCE_DIR}/src/${dir}/*.h)
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*<Q")
    if(lines)
      list(APPEND offenders "${f}: ${lines}")
    endif()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "Qt headers in core folders:\n${text}")
endif()
