# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when an object of a vector kernel (a *.forms.cpp file compiled for
# one form) defines a symbol other linkers' users could take for their own:
# anything outside its form's namespace, such as an inline function or a
# library template compiled for AVX2 that the linker might keep for code
# that runs on every processor.
# Run as: cmake -DNM=... -DOBJECTS="a.o|b.o|..." -P kernels_keep_to_their_form.cmake
string(REPLACE "|" ";" objects "${OBJECTS}")
set(checked 0)
foreach(object ${objects})
  if(NOT object MATCHES "/forms/.*\\.([A-Za-z0-9]+)\\.cpp\\.o$")
    continue()
  endif()
  set(form ${CMAKE_MATCH_1})
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND ${NM} -C --defined-only --extern-only ${object}
    OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot list the symbols of ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line ${lines})
    # The address sanitizer's markers of global objects (__odr_asan.NAME)
    # are its bookkeeping, and DW.ref.__gxx_personality_v0 the compiler's
    # pointer to the C++ runtime's unwinding routine in an object with
    # clean-ups: neither is code the linker could share between forms.
    if(line STREQUAL "" OR line MATCHES " __odr_asan\\." OR line MATCHES " DW\\.ref\\.__gxx_personality_v0$")
      continue()
    endif()
    if(NOT line MATCHES "::${form}::")
      list(APPEND offenders "${object}: ${line}")
    endif()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no kernel objects among the core's objects")
endif()
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "Kernel objects define symbols outside their form's namespace:\n${text}")
endif()
message(STATUS "${checked} kernel objects keep to their forms")
