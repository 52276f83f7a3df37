/*
 * Implements the WholeDeflate functions on libdeflate, which handles each buffer in one call and
 * keeps nothing from one stream to the next. The free functions Compress and Expand borrow their
 * tools from a thread-local DeflateTools, so threads share no state and need no lock.
 * RawCompressor instead owns a compressor of its own, held behind an untyped pointer that every
 * method casts back. Failed allocations come out as 0 or false rather than as exceptions.
 */
#include "archive/WholeDeflate.h"

#include <libdeflate.h>
#include <array>

namespace {

// Also sizes the compressor table, one slot for each level 0..9, so raising it widens both the
// check in Compress and the table.
constexpr int kHighestLevel = 9;

// Setting up a compressor costs more than compressing a small file, so every thread keeps one per
// level, and one decompressor, for as long as it lives.
class DeflateTools {
public:
    DeflateTools() = default;
    // The tools own raw pointers, and a copy would free them twice.
    DeflateTools(const DeflateTools&) = delete;
    DeflateTools& operator=(const DeflateTools&) = delete;
    ~DeflateTools() {
        // Slots of levels that were never asked for are still null, which libdeflate's free
        // functions ignore.
        for (libdeflate_compressor* compressor : m_compressors) libdeflate_free_compressor(compressor);
        libdeflate_free_decompressor(m_decompressor);
    }

    // None when memory runs out.
    libdeflate_compressor* Compressor(int level) {
        // A reference to the slot, so that the allocation below is stored in the table. The level
        // is not checked here: the caller must have kept it within 0..9. After a failed allocation
        // the slot stays null and the next call tries again.
        libdeflate_compressor*& compressor = m_compressors[static_cast<std::size_t>(level)];
        if (!compressor) compressor = libdeflate_alloc_compressor(level);
        return compressor;
    }
    libdeflate_decompressor* Decompressor() {
        if (!m_decompressor) m_decompressor = libdeflate_alloc_decompressor();
        return m_decompressor;
    }

private:
    std::array<libdeflate_compressor*, kHighestLevel + 1> m_compressors{};
    libdeflate_decompressor* m_decompressor = nullptr;
};

DeflateTools& ThreadDeflateTools() {
    // Built at a thread's first use and destroyed when the thread ends, so what it hands out must
    // stay on that thread.
    thread_local DeflateTools tools;
    return tools;
}

}  // namespace

namespace WholeDeflate {

std::size_t Compress(int level, const std::uint8_t* data, std::size_t count, std::uint8_t* out,
                     std::size_t capacity) {
    // Must come before the table is indexed with the level.
    if (level < 0 || level > kHighestLevel) return 0;
    libdeflate_compressor* compressor = ThreadDeflateTools().Compressor(level);
    if (!compressor) return 0;
    return libdeflate_zlib_compress(compressor, data, count, out, capacity);
}

bool Expand(const std::uint8_t* data, std::size_t count, std::uint8_t* out, std::size_t expected) {
    libdeflate_decompressor* decompressor = ThreadDeflateTools().Decompressor();
    if (!decompressor) return false;
    // Without a length to report, the stream must expand to exactly the expected size.
    return libdeflate_zlib_decompress(decompressor, data, count, out, expected, nullptr) ==
           LIBDEFLATE_SUCCESS;
}

// A null from libdeflate is kept as it is, and IsReady and Compress both test for it.
RawCompressor::RawCompressor(int level) : m_state(libdeflate_alloc_compressor(level)) {}

RawCompressor::~RawCompressor() { libdeflate_free_compressor(static_cast<libdeflate_compressor*>(m_state)); }

std::size_t RawCompressor::Bound(std::size_t count) const {
    return libdeflate_deflate_compress_bound(static_cast<libdeflate_compressor*>(m_state), count);
}

std::size_t RawCompressor::Compress(const std::uint8_t* data, std::size_t count, std::uint8_t* out,
                                    std::size_t capacity) const {
    if (!m_state) return 0;
    return libdeflate_deflate_compress(static_cast<libdeflate_compressor*>(m_state), data, count, out,
                                       capacity);
}

// Feeding the result back in continues the sum over the next piece. From 1, the single byte 97
// gives a low half of 98 and a high half of 98, so 0x00620062.
std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t count) {
    return libdeflate_adler32(adler, data, count);
}

}  // namespace WholeDeflate
