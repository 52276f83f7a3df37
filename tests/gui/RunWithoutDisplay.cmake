# Runs the desktop program with an empty environment, and with a DISPLAY or WAYLAND_DISPLAY
# that names no running server: each time it must say in one line that it needs a desktop
# session, point to pak and exit with 1 before the toolkit starts (which would abort).
set(work ${CMAKE_CURRENT_BINARY_DIR}/without-display)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
# An X11 display number nobody uses here.
set(free_display 0)
foreach(number RANGE 900 999)
  if(NOT EXISTS /tmp/.X11-unix/X${number})
    set(free_display ${number})
    break()
  endif()
endforeach()
# A socket file left behind by a compositor that has gone.
file(WRITE ${work}/wayland-gone "")
set(environments
  "-"
  "DISPLAY=:${free_display}"
  "WAYLAND_DISPLAY=wayland-gone|XDG_RUNTIME_DIR=${work}"
  "WAYLAND_DISPLAY=wayland-missing|XDG_RUNTIME_DIR=${work}|DISPLAY=:${free_display}"
  "QT_QPA_PLATFORM=xcb|DISPLAY=:${free_display}")
foreach(environment ${environments})
  string(REPLACE "|" ";" variables "${environment}")
  list(REMOVE_ITEM variables "-")
  execute_process(COMMAND env -i ${variables} ${TOLVANE} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "with '${environment}': exit status ${status}, not 1; standard error: ${err}")
  endif()
  if(NOT err MATCHES "^tolvane: needs a desktop session[^\n]*pak[^\n]*\n$")
    message(FATAL_ERROR "with '${environment}': unexpected standard error: ${err}")
  endif()
  if(NOT out STREQUAL "")
    message(FATAL_ERROR "with '${environment}': unexpected standard output: ${out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${work})
# --version is answered before the check, so it works without a display too.
execute_process(COMMAND env -i ${TOLVANE} --version RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out MATCHES "^tolvane [0-9.]+\n$")
  message(FATAL_ERROR "--version without a display: status ${status}, output ${out}")
endif()
