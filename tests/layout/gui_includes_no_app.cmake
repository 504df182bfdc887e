# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source file under a gui/ folder includes a header of the main
# window's folder (src/app/): the handlers and widgets reach the program
# through the command context, never the main window.
# Run as: cmake -DSOURCE_DIR=... -P gui_includes_no_app.cmake
file(GLOB_RECURSE files ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h)
set(checked 0)
foreach(f ${files})
  if(NOT f MATCHES "/src/[^/]+/gui/")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]app/")
  if(lines)
    list(APPEND offenders "${f}: ${lines}")
  endif()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no source file under a gui/ folder of ${SOURCE_DIR}/src")
endif()
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "gui/ folders including the main window's folder:\n${text}")
endif()
