// Whole-buffer zlib streams for entry data: libdeflate, about twice as fast as zlib, where the
// system has it; zlib itself on Windows, whose toolchain in Debian has no libdeflate. The streams
// are the same either way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace WholeDeflate {

// Compresses `count` bytes at `data` into `out` (room for `capacity` bytes) as one zlib stream at
// `level` (0..9): the stream's length, or 0 when it does not fit or memory ran out.
std::size_t Compress(int level, const std::uint8_t* data, std::size_t count, std::uint8_t* out,
                     std::size_t capacity);
// Expands the zlib stream of `count` bytes at `data` into exactly `expected` bytes at `out`; false
// when the stream is damaged or expands to another length.
bool Expand(const std::uint8_t* data, std::size_t count, std::uint8_t* out, std::size_t expected);

}  // namespace WholeDeflate
