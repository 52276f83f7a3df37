// What the fuzz targets share: the check that stops a run, and the scratch file through which
// the targets that read archives from disk get their input.
#pragma once

#include "archive/TempDirectory.h"

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

// A broken expectation ends the run, so the fuzzer keeps the input.
inline void Require(bool condition) {
    if (!condition) std::abort();
}

// The scratch file named for the target (its stem) and this process.
inline std::string FuzzScratchPath(const char* stem) {
    return (GetTempDirectory() / (std::string(stem) + "-" + std::to_string(::getpid()) + ".pak")).string();
}

// Writes the input to the scratch file; false when it could not be written whole.
inline bool WriteFuzzInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}
