// What the fuzz targets share: the check that stops a run. The targets read their input from
// memory; the loader, the salvage reader and the verifier all take bytes as well as a file.
#pragma once

// The types of every target's entry point, LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// A broken expectation ends the run, so the fuzzer keeps the input.
inline void Require(bool condition) {
    if (!condition) std::abort();
}
