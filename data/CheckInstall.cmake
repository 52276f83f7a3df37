# Installs the build into a temporary prefix and checks that the installation is complete and
# that its desktop files are valid. Run by ctest with -P.
cmake_minimum_required(VERSION 3.25)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(fail)
  string(JOIN "" message ${ARGN})
  message(FATAL_ERROR "${message}")
endfunction()

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  fail("cmake --install failed (${result}):\n${output}")
endif()

string(REPLACE "|" ";" EXPECTED_FILES "${EXPECTED_FILES}")
string(REPLACE "|" ";" ICON_SIZES "${ICON_SIZES}")
foreach(relative ${EXPECTED_FILES})
  set(path ${prefix}/${relative})
  if(NOT EXISTS ${path})
    fail("not installed: ${relative}")
  endif()
  file(SIZE ${path} size)
  if(size EQUAL 0)
    fail("installed empty: ${relative}")
  endif()
endforeach()

# The command-line tool runs from where it was installed.
execute_process(COMMAND ${prefix}/bin/pak --help RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  fail("installed pak --help failed (${result}):\n${output}")
endif()

# Every rendered icon is a PNG of its size (width and height in the IHDR chunk).
if(GUI)
  foreach(size ${ICON_SIZES})
    set(png ${prefix}/${DATADIR}/icons/hicolor/${size}x${size}/apps/tolvane.png)
    file(READ ${png} header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 0 16 signature)
    string(SUBSTRING "${header}" 32 16 dimensions)
    math(EXPR expected_dimension "${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(REPLACE "0x" "" expected_dimension "${expected_dimension}")
    string(LENGTH "${expected_dimension}" digits)
    while(digits LESS 8)
      string(PREPEND expected_dimension "0")
      math(EXPR digits "${digits} + 1")
    endwhile()
    string(TOLOWER "${expected_dimension}${expected_dimension}" expected_dimensions)
    if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT dimensions STREQUAL expected_dimensions)
      fail("${png} is not a ${size}x${size} PNG (header ${header})")
    endif()
  endforeach()
endif()

# The desktop entries are valid and announce the archive type that the MIME package defines.
set(mime_package ${prefix}/${DATADIR}/mime/packages/tolvane-pak.xml)
file(READ ${mime_package} mime_xml)
string(REGEX MATCH "<mime-type type=\"([^\"]+)\"" ignored "${mime_xml}")
set(pak_type "${CMAKE_MATCH_1}")
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
foreach(entry tolvane tolvane-extract-here)
  set(desktop_entry ${prefix}/${DATADIR}/applications/${entry}.desktop)
  if(DESKTOP_FILE_VALIDATE)
    execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${desktop_entry}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0 OR NOT output STREQUAL "")
      fail("desktop-file-validate: ${output}")
    endif()
  endif()
  file(READ ${desktop_entry} desktop_text)
  string(REGEX MATCH "\nMimeType=([^\n]*)\n" ignored "${desktop_text}")
  # Semicolons are CMake's list separators: compare with commas instead.
  string(REPLACE ";" "," announced "${CMAKE_MATCH_1}")
  if(pak_type STREQUAL "" OR NOT announced STREQUAL "${pak_type},")
    fail("${entry}.desktop's MimeType '${announced}' does not name the package's type '${pak_type}'")
  endif()
endforeach()

# The MIME package is well-formed XML that the MIME database accepts.
find_program(XMLLINT xmllint)
if(XMLLINT)
  execute_process(COMMAND ${XMLLINT} --noout ${mime_package} RESULT_VARIABLE result ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    fail("xmllint: ${output}")
  endif()
endif()
find_program(UPDATE_MIME_DATABASE update-mime-database)
if(NOT UPDATE_MIME_DATABASE)
  fail("update-mime-database is needed to check the MIME package")
endif()
execute_process(COMMAND ${UPDATE_MIME_DATABASE} ${prefix}/${DATADIR}/mime
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR output MATCHES "[Ww]arning|[Ee]rror")
  fail("update-mime-database: ${output}")
endif()
file(STRINGS ${prefix}/${DATADIR}/mime/types known_types)
if(NOT pak_type IN_LIST known_types)
  fail("the MIME database built from the package does not know ${pak_type}")
endif()

# The type is recognised by each layout's tag even without the .pak name, and by the name.
find_program(GIO gio)
if(GIO)
  set(samples
    "tagged.pak|DOCP|${pak_type}"
    "docp.dat|DOCP|${pak_type}"
    "nork.dat|NORK|${pak_type}"
    "lsdp.dat|LSDP|${pak_type}")
  foreach(sample ${samples})
    string(REPLACE "|" ";" fields "${sample}")
    list(GET fields 0 name)
    list(GET fields 1 tag)
    list(GET fields 2 wanted)
    file(WRITE ${WORK_DIR}/${name} "${tag}\n\n\n\nsome archive bytes")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env XDG_DATA_HOME=${prefix}/${DATADIR} XDG_DATA_DIRS=/usr/share
                            ${GIO} info -a standard::content-type ${WORK_DIR}/${name}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(NOT result EQUAL 0 OR NOT output MATCHES "standard::content-type: ${wanted}\n")
      fail("${name} starting with ${tag} is not ${wanted}:\n${output}${errors}")
    endif()
  endforeach()
  # Four other letters are not our archive, whatever the name.
  file(WRITE ${WORK_DIR}/other.dat "ABCD\n\n\n\nsome other bytes")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env XDG_DATA_HOME=${prefix}/${DATADIR} XDG_DATA_DIRS=/usr/share
                          ${GIO} info -a standard::content-type ${WORK_DIR}/other.dat
                  OUTPUT_VARIABLE output ERROR_QUIET)
  if(output MATCHES "${pak_type}")
    fail("other.dat was taken for ${pak_type}")
  endif()
endif()

# The manual pages format without warnings.
find_program(GROFF groff)
if(GROFF)
  foreach(page pak tolvane)
    execute_process(COMMAND gzip -dc ${prefix}/${MANDIR}/man1/${page}.1.gz
                    COMMAND ${GROFF} -man -ww -z
                    RESULTS_VARIABLE results OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT results STREQUAL "0;0" OR NOT output STREQUAL "")
      fail("groff on ${page}.1: ${results} ${output}")
    endif()
  endforeach()
endif()

# The completion script is the one pak writes, and bash reads it.
execute_process(COMMAND ${prefix}/bin/pak completion bash OUTPUT_VARIABLE expected)
file(READ ${prefix}/${DATADIR}/bash-completion/completions/pak installed)
if(NOT installed STREQUAL expected OR installed STREQUAL "")
  fail("the installed bash completion is not what pak completion bash prints")
endif()
execute_process(COMMAND bash -n ${prefix}/${DATADIR}/bash-completion/completions/pak
                RESULT_VARIABLE result ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  fail("bash cannot read the completion script: ${output}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "installation in ${prefix} is complete")
