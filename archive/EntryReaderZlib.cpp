// The expander of the Windows build, which has no ISA-L (EntryReaderIsal.cpp elsewhere).
// The expansion keeps zlib's 32 KiB window of the latest output; at a deflate block boundary
// every so often it saves where the block starts in the stored bytes, the bits of its first byte
// already used, and the window, which is all zlib needs to start expanding there again.
#include "archive/EntryReader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kWindowSize = 32768;
constexpr std::size_t kInputSize = 65536;

struct AccessPoint {
    std::uint64_t unpacked = 0;  // unpacked bytes before the point
    std::uint64_t stored = 0;    // stored bytes before the point's first (partly used) byte
    int bits = 0;                // bits of the byte before `stored` that belong to the point
    std::uint8_t partial = 0;    // those bits, low-aligned
    std::size_t windowSize = 0;
    std::unique_ptr<std::uint8_t[]> window;  // the unpacked bytes before the point, oldest first
};

}  // namespace

struct EntryReader::Expansion {
    z_stream stream{};
    bool active = false;
    bool ended = false;
    std::uint64_t storedDone = 0;    // stored bytes handed to zlib
    std::uint64_t unpackedDone = 0;  // unpacked bytes zlib gave
    std::size_t windowPos = 0;       // where the next output goes; the oldest byte once full
    std::uint64_t nextPointAt = 0;
    std::uint64_t spacing = 0;
    std::array<std::uint8_t, kWindowSize> window{};
    std::array<std::uint8_t, kInputSize> input{};
    std::vector<AccessPoint> points;

    ~Expansion() { Stop(); }
    void Stop() {
        if (active) inflateEnd(&stream);
        active = false;
        ended = false;
    }
};

EntryReader::EntryReader(const FileHandle& file, const EntryExtent& extent)
    : m_file(file), m_extent(extent) {}

EntryReader::~EntryReader() = default;

void EntryReader::StopExpansion() {
    if (m_expansion) m_expansion->Stop();
}

std::optional<std::size_t> EntryReader::ReadCompressed(void* data, std::size_t count, std::uint64_t offset) {
    if (!m_expansion) {
        m_expansion = std::make_unique<Expansion>();
        m_expansion->spacing = AccessPointSpacing();
    }
    Expansion& x = *m_expansion;

    // The latest point at or before the offset; going on from where the expansion stands is
    // better when that lies between the point and the offset.
    const AccessPoint* start = LatestPointAtOrBefore(x.points, offset);
    const bool canContinue = x.active && !x.ended && x.unpackedDone <= offset &&
                             (start == nullptr || start->unpacked <= x.unpackedDone);
    if (!canContinue) {
        x.Stop();
        x.stream = z_stream{};
        const int result = start ? inflateInit2(&x.stream, -MAX_WBITS) : inflateInit(&x.stream);
        if (result == Z_MEM_ERROR) throw std::bad_alloc();
        if (result != Z_OK) return std::nullopt;
        x.active = true;
        x.windowPos = 0;
        if (start) {
            if (start->bits > 0 && inflatePrime(&x.stream, start->bits, start->partial) != Z_OK)
                return std::nullopt;
            if (inflateSetDictionary(&x.stream, start->window.get(), static_cast<uInt>(start->windowSize)) !=
                Z_OK)
                return std::nullopt;
            std::memcpy(x.window.data(), start->window.get(), start->windowSize);
            x.windowPos = start->windowSize % kWindowSize;
            x.storedDone = start->stored;
            x.unpackedDone = start->unpacked;
        } else {
            x.storedDone = 0;
            x.unpackedDone = 0;
        }
        x.nextPointAt = x.unpackedDone + x.spacing;
    }

    auto* out = static_cast<std::uint8_t*>(data);
    std::size_t copied = 0;
    while (copied < count) {
        if (x.ended) return std::nullopt;  // the stream ended before the unpacked size
        if (x.stream.avail_in == 0 && x.storedDone < m_extent.storedSize) {
            const std::size_t chunk = static_cast<std::size_t>(
                std::min<std::uint64_t>(kInputSize, m_extent.storedSize - x.storedDone));
            if (!m_file.ReadAt(x.input.data(), chunk, m_extent.offset + x.storedDone)) return std::nullopt;
            x.storedDone += chunk;
            x.stream.next_in = x.input.data();
            x.stream.avail_in = static_cast<uInt>(chunk);
        }
        const std::size_t room = kWindowSize - x.windowPos;
        x.stream.next_out = x.window.data() + x.windowPos;
        x.stream.avail_out = static_cast<uInt>(room);
        const int result = inflate(&x.stream, Z_BLOCK);
        const std::size_t produced = room - x.stream.avail_out;
        if (result == Z_MEM_ERROR) throw std::bad_alloc();
        if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_STREAM_ERROR) return std::nullopt;
        if (result == Z_BUF_ERROR && produced == 0 && x.stream.avail_in == 0 &&
            x.storedDone == m_extent.storedSize)
            return std::nullopt;  // the stored bytes end inside the stream
        if (x.unpackedDone + produced > m_extent.unpackedSize) return std::nullopt;

        // The part of the new output that the caller asked for.
        const std::uint64_t wantFrom = offset + copied;
        const std::uint64_t producedEnd = x.unpackedDone + produced;
        if (producedEnd > wantFrom) {
            const std::size_t skip = static_cast<std::size_t>(wantFrom - x.unpackedDone);
            const std::size_t take = std::min(produced - skip, count - copied);
            std::memcpy(out + copied, x.window.data() + x.windowPos + skip, take);
            copied += take;
        }
        x.unpackedDone = producedEnd;
        x.windowPos = (x.windowPos + produced) % kWindowSize;

        if (result == Z_STREAM_END) {
            x.ended = true;
            if (x.unpackedDone != m_extent.unpackedSize) return std::nullopt;
            break;
        }
        const bool atBlockBoundary = (x.stream.data_type & 128) != 0 && (x.stream.data_type & 64) == 0;
        if (atBlockBoundary && x.unpackedDone >= x.nextPointAt && x.points.size() < kMaxAccessPoints &&
            (x.points.empty() || x.points.back().unpacked < x.unpackedDone)) {
            AccessPoint point;
            point.unpacked = x.unpackedDone;
            point.stored = x.storedDone - x.stream.avail_in;
            point.bits = x.stream.data_type & 7;
            if (point.bits > 0) {
                std::uint8_t byte = 0;
                if (point.stored == 0 || !m_file.ReadAt(&byte, 1, m_extent.offset + point.stored - 1))
                    return std::nullopt;
                point.partial = static_cast<std::uint8_t>(byte >> (8 - point.bits));
            }
            point.windowSize = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSize, x.unpackedDone));
            point.window = std::make_unique<std::uint8_t[]>(point.windowSize);
            if (point.windowSize == kWindowSize) {
                std::memcpy(point.window.get(), x.window.data() + x.windowPos, kWindowSize - x.windowPos);
                std::memcpy(point.window.get() + (kWindowSize - x.windowPos), x.window.data(), x.windowPos);
            } else {
                std::memcpy(point.window.get(), x.window.data(), point.windowSize);
            }
            x.points.push_back(std::move(point));
            x.nextPointAt = x.unpackedDone + x.spacing;
        }
    }
    return copied;
}
