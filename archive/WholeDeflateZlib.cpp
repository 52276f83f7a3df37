/*
 * Implements the WholeDeflate functions on zlib, whose streaming state is driven here one whole
 * buffer at a time. Compress lets zlib set up and drop a state per call, while Expand reuses one
 * inflate state per thread and RawCompressor one deflate state per object. A reused state has to
 * be reset before each stream, because the last one left it finished or stopped midway. Sizes are
 * checked against zlib's narrower integer types before they are cast.
 */
#include "archive/WholeDeflate.h"

#include <zlib.h>
#include <algorithm>
#include <limits>
#include <new>

namespace {

constexpr int kHighestLevel = 9;

// One inflate state per thread, reset between streams: setting one up costs more than
// expanding a small entry.
class ThreadInflater {
public:
    // The stream is zeroed by its initializer first, which makes zlib use its default allocator.
    ThreadInflater() { m_ready = inflateInit(&m_stream) == Z_OK; }
    // zlib's inner state points back to its z_stream, so a copied or moved struct would not work.
    ThreadInflater(const ThreadInflater&) = delete;
    ThreadInflater& operator=(const ThreadInflater&) = delete;
    ~ThreadInflater() {
        if (m_ready) inflateEnd(&m_stream);
    }
    // Resets on every call, so a damaged stream leaves nothing behind for the next one. Null means
    // that set-up or reset failed.
    z_stream* Get() { return m_ready && inflateReset(&m_stream) == Z_OK ? &m_stream : nullptr; }

private:
    z_stream m_stream{};
    bool m_ready = false;
};

}  // namespace

namespace WholeDeflate {

std::size_t Compress(int level, const std::uint8_t* data, std::size_t count, std::uint8_t* out,
                     std::size_t capacity) {
    if (level < 0 || level > kHighestLevel) return 0;
    // uLong has 32 bits on Windows even in 64-bit programs, so a larger size would be cut by the
    // casts below.
    if (count > std::numeric_limits<uLong>::max() || capacity > std::numeric_limits<uLongf>::max()) return 0;
    // Goes in as the room in `out` and comes back as the bytes written.
    uLongf length = static_cast<uLongf>(capacity);
    if (compress2(out, &length, data, static_cast<uLong>(count), level) != Z_OK) return 0;
    return static_cast<std::size_t>(length);
}

bool Expand(const std::uint8_t* data, std::size_t count, std::uint8_t* out, std::size_t expected) {
    // avail_in and avail_out are unsigned int, and the stream is given in one piece, so longer
    // buffers are refused.
    if (count > std::numeric_limits<uInt>::max() || expected > std::numeric_limits<uInt>::max()) return false;
    thread_local ThreadInflater inflater;
    z_stream* stream = inflater.Get();
    if (!stream) return false;
    // zlib may declare next_in without const, but inflate only reads through it.
    stream->next_in = const_cast<Bytef*>(data);
    stream->avail_in = static_cast<uInt>(count);
    stream->next_out = out;
    stream->avail_out = static_cast<uInt>(expected);
    // A stream that ends before filling the room, or would go on past it, is damaged.
    return inflate(stream, Z_FINISH) == Z_STREAM_END && stream->avail_out == 0;
}

RawCompressor::RawCompressor(int level) {
    auto* stream = new (std::nothrow) z_stream{};
    // Negative window bits ask zlib for raw deflate, with no header and no checksum.
    if (stream && deflateInit2(stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK) {
        m_state = stream;
        return;
    }
    // Reached when either step failed: m_state stays null, and deleting a null stream does
    // nothing.
    delete stream;
}

RawCompressor::~RawCompressor() {
    if (auto* stream = static_cast<z_stream*>(m_state)) {
        // deflateEnd frees zlib's inner buffers, which it finds through the struct, so it must run
        // before the delete.
        deflateEnd(stream);
        delete stream;
    }
}

std::size_t RawCompressor::Bound(std::size_t count) const {
    return deflateBound(static_cast<z_stream*>(m_state), static_cast<uLong>(count));
}

std::size_t RawCompressor::Compress(const std::uint8_t* data, std::size_t count, std::uint8_t* out,
                                    std::size_t capacity) const {
    auto* stream = static_cast<z_stream*>(m_state);
    // The reset lets one object compress many pieces, each as a stream independent of the one
    // before.
    if (!stream || count > std::numeric_limits<uInt>::max() || deflateReset(stream) != Z_OK) return 0;
    stream->next_in = const_cast<Bytef*>(data);
    stream->avail_in = static_cast<uInt>(count);
    stream->next_out = out;
    stream->avail_out = static_cast<uInt>(std::min<std::size_t>(capacity, std::numeric_limits<uInt>::max()));
    // With Z_FINISH, anything but Z_STREAM_END means the output room ran out before the stream was
    // complete.
    if (deflate(stream, Z_FINISH) != Z_STREAM_END) return 0;
    return capacity - stream->avail_out;
}

std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t count) {
    // adler32_z takes a size_t length, so the count needs no splitting or narrowing.
    return static_cast<std::uint32_t>(adler32_z(adler, data, count));
}

}  // namespace WholeDeflate
