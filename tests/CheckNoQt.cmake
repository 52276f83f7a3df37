# Fails when a file of the engine, of the plain-C++ rooms or of the pak command includes a Qt
# header. Every .h and .cpp outside a qt/ folder belongs to those targets, so the check reads
# the folders whole, subfolders included, and cannot miss a file; res/ holds no code and is read
# too, so that none arrives there unseen.
set(offenders "")
set(files "")
foreach(room archive document transfer ui app cli res)
  file(GLOB_RECURSE room_files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${room}/*.h" "${SOURCE_DIR}/${room}/*.cpp")
  list(FILTER room_files EXCLUDE REGEX "(^|/)qt/")
  list(TRANSFORM room_files PREPEND "${SOURCE_DIR}/")
  list(APPEND files ${room_files})
endforeach()
foreach(f ${files})
  file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]|qt|gio/|glib)")
  if(lines)
    list(APPEND offenders "${f}: ${lines}")
  endif()
endforeach()
if(offenders)
  message(FATAL_ERROR "Qt used below the toolkit line:\n${offenders}")
endif()
list(LENGTH files count)
message(STATUS "no Qt header in the ${count} engine, room and pak sources of ${SOURCE_DIR}")
