# Fails when a source includes a header of a folder it may not reach. The rooms are ranked
# archive < document < transfer < ui < app, and dependencies point down only:
#  - a plain file of a room includes plain files of its own room or of lower ones: never a qt/
#    folder, res/ or cli/;
#  - a file of a room's qt/ folder also includes qt/ files of its own room or of lower ones, and res/;
#  - res/ includes the plain rooms and res/;
#  - cli/ (the pak command) includes archive/, document/, transfer/ and cli/ only.
# Every quoted include must name its folder from the project root. Each room is read whole, every
# subfolder included, so a new file cannot slip past.
set(rooms archive document transfer ui app)

# Sets ${out} to the rank of a room, or -1 for a folder that is not a room.
function(room_rank room out)
  list(FIND rooms "${room}" rank)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

# Sets ${out} to an empty string when a file of kind from_kind ("plain", "qt", "res" or "cli") of the
# room with rank from_rank may include path, and to the reason otherwise.
function(check_include from_kind from_rank path out)
  set(reason "")
  if(NOT path MATCHES "^([^/]+)/(.+)$")
    set(${out} "does not name its folder from the project root" PARENT_SCOPE)
    return()
  endif()
  set(to_room "${CMAKE_MATCH_1}")
  set(rest "${CMAKE_MATCH_2}")
  room_rank("${to_room}" to_rank)
  if(from_kind STREQUAL "cli")
    if(NOT to_room MATCHES "^(archive|document|transfer|cli)$")
      set(reason "pak uses only archive/, document/, transfer/ and its own folder")
    elseif(rest MATCHES "(^|/)qt/")
      set(reason "pak uses no Qt classes")
    endif()
  elseif(to_room STREQUAL "res")
    if(NOT from_kind STREQUAL "qt" AND NOT from_kind STREQUAL "res")
      set(reason "only the Qt classes and res/ itself use res/")
    endif()
  elseif(to_rank EQUAL -1)
    set(reason "${to_room}/ is not a room this file may use")
  elseif(rest MATCHES "(^|/)qt/")
    if(NOT from_kind STREQUAL "qt")
      set(reason "only a qt/ folder may include Qt classes")
    elseif(to_rank GREATER from_rank)
      set(reason "reaches up to a higher room")
    endif()
  elseif(from_kind STREQUAL "res")
    # The resources serve every room's Qt classes and may read any plain room.
  elseif(to_rank GREATER from_rank)
    set(reason "reaches up to a higher room")
  endif()
  set(${out} "${reason}" PARENT_SCOPE)
endfunction()

set(offenders "")
set(count 0)
foreach(room ${rooms} res cli)
  room_rank("${room}" rank)
  file(GLOB_RECURSE room_files "${SOURCE_DIR}/${room}/*.h" "${SOURCE_DIR}/${room}/*.cpp")
  foreach(f ${room_files})
    file(RELATIVE_PATH relative "${SOURCE_DIR}" "${f}")
    if(room STREQUAL "res" OR room STREQUAL "cli")
      set(kind ${room})
    elseif(relative MATCHES "^[^/]+/(.*/)?qt/")
      set(kind qt)
    else()
      set(kind plain)
    endif()
    math(EXPR count "${count} + 1")
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" path "${line}")
      check_include(${kind} ${rank} "${path}" reason)
      if(reason)
        string(APPEND offenders "  ${relative} (${kind}): \"${path}\": ${reason}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(offenders)
  message(FATAL_ERROR "Includes across the layers:\n${offenders}")
endif()
message(STATUS "every include of the ${count} room sources of ${SOURCE_DIR} points down")
