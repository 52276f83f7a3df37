# What the Windows cross build changes (included from the top-level CMakeLists.txt on WIN32).

# No desktop program, benchmarks or fuzzing: their libraries have no mingw build in Debian.
set(TOLVANE_GUI OFF CACHE BOOL "" FORCE)
set(TOLVANE_BENCH OFF CACHE BOOL "" FORCE)
set(TOLVANE_FUZZ OFF CACHE BOOL "" FORCE)
set(TOLVANE_SANITIZE OFF CACHE BOOL "" FORCE)

# Windows 10 is the oldest system the file services are written for.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                        __USE_MINGW_ANSI_STDIO=1)
# The C and C++ runtimes and winpthread linked in: pak.exe then imports only system DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)

# CLI11 and the JSON library are header-only, and their Debian packages put their headers in
# /usr/include beside the build machine's C library, which a mingw build must not see: only
# their own folders are offered to it.
set(TOLVANE_HEADER_ONLY ${CMAKE_BINARY_DIR}/header-only)
foreach(folder CLI nlohmann)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing (libcli11-dev, nlohmann-json3-dev)")
  endif()
  file(MAKE_DIRECTORY ${TOLVANE_HEADER_ONLY})
  file(CREATE_LINK /usr/include/${folder} ${TOLVANE_HEADER_ONLY}/${folder} SYMBOLIC)
endforeach()
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${TOLVANE_HEADER_ONLY})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${TOLVANE_HEADER_ONLY})
set(CLI11_FOUND TRUE)
set(nlohmann_json_FOUND TRUE)

# The tests run under wine in a prefix of the build's own, quietly; ctest and the discovery of
# the GoogleTest cases both start them through this.
if(TOLVANE_WINE)
  set(TOLVANE_WINE_COMMAND env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all ${TOLVANE_WINE})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLVANE_WINE_COMMAND})
endif()
