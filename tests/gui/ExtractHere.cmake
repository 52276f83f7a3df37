# Runs `tolvane --extract-here` on an archive that pak made, twice: the first run makes NAME
# beside the archive, the second "NAME (2)", each holding the archive's tree.
# -DTOLVANE=... -DPAK=... -DWORK=...
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/tree/maps ${WORK}/config ${WORK}/runtime)
file(WRITE ${WORK}/tree/readme.txt "top level\n")
file(WRITE ${WORK}/tree/maps/level1.ter "terrain\n")
execute_process(COMMAND ${PAK} -q create ${WORK}/mod.pak ${WORK}/tree/ RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pak create: ${status} ${err}")
endif()

foreach(folder "mod" "mod (2)")
  # A relative archive path is taken from where the program was started.
  execute_process(COMMAND env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=${WORK}/config
                          XDG_RUNTIME_DIR=${WORK}/runtime ${TOLVANE} --extract-here mod.pak
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 60)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tolvane --extract-here made '${folder}' with status ${status}: ${out}${err}")
  endif()
  foreach(file readme.txt maps/level1.ter)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/tree/${file}" "${WORK}/${folder}/${file}"
                    RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
      message(FATAL_ERROR "'${folder}/${file}' is not the archive's ${file}")
    endif()
  endforeach()
endforeach()
# Nothing was written into the configuration: the run only reads the settings.
file(GLOB written ${WORK}/config/*)
if(written)
  message(FATAL_ERROR "the run wrote ${written}")
endif()

# Without an archive, or with two, it says how to call it.
execute_process(COMMAND env QT_QPA_PLATFORM=offscreen ${TOLVANE} --extract-here a.pak b.pak
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status ERROR_VARIABLE err TIMEOUT 60)
if(NOT status EQUAL 2 OR NOT err MATCHES "--extract-here takes one archive")
  message(FATAL_ERROR "two archives: status ${status}, ${err}")
endif()
file(REMOVE_RECURSE ${WORK})
