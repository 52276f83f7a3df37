# Runs the desktop program with an empty environment: it must say in one line that it needs a
# desktop session, point to pak and exit with 1 before the toolkit starts.
execute_process(COMMAND env -i ${TOLVANE} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "exit status ${status}, not 1; standard error: ${err}")
endif()
if(NOT err MATCHES "^tolvane: needs a desktop session[^\n]*pak[^\n]*\n$")
  message(FATAL_ERROR "unexpected standard error: ${err}")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "unexpected standard output: ${out}")
endif()
# --version is answered before the check, so it works without a display too.
execute_process(COMMAND env -i ${TOLVANE} --version RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out MATCHES "^tolvane [0-9.]+\n$")
  message(FATAL_ERROR "--version without a display: status ${status}, output ${out}")
endif()
