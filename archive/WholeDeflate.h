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

// One thread's compressor of raw deflate streams (no zlib header or checksum) at one level, for
// pieces that are joined into one stream afterwards.
class RawCompressor {
public:
    explicit RawCompressor(int level);
    RawCompressor(const RawCompressor&) = delete;
    RawCompressor& operator=(const RawCompressor&) = delete;
    ~RawCompressor();

    // False when memory ran out for the compressor.
    bool IsReady() const { return m_state != nullptr; }
    // The most `count` bytes can come to.
    std::size_t Bound(std::size_t count) const;
    // The whole stream of `count` bytes into `out`: its length, or 0 when it does not fit.
    std::size_t Compress(const std::uint8_t* data, std::size_t count, std::uint8_t* out,
                         std::size_t capacity) const;

private:
    void* m_state = nullptr;
};

// The Adler-32 checksum of `count` bytes, continuing from `adler` (1 to start).
std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t count);

}  // namespace WholeDeflate
