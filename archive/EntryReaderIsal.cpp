// The expander of the Linux build: ISA-L's inflate, about twice as fast as zlib's, which keeps
// the 32 KiB window of output it needs inside its own state. That state holds no pointers but
// the input and output ones, so an access point is a copy of it (its fixed part and the valid
// part of its output buffer) taken every so often wherever the expansion stands, with where the
// next stored byte lies; a copy put back is all ISA-L needs to go on from there, the running
// adler32 included, so a restarted expansion still checks the whole entry's sum at its end.
#include "archive/EntryReader.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kInputSize = 256u << 10;
// Output that is expanded only to be passed over, for a read that starts ahead of the expansion.
constexpr std::size_t kSkipSize = 64u << 10;
// The part of the state before its output buffer, copied whole into every access point.
constexpr std::size_t kFixedStateSize = offsetof(inflate_state, tmp_out_buffer);
// What EntryReader.h promises of one access point.
static_assert(sizeof(inflate_state) < 88u << 10);

struct AccessPoint {
    std::uint64_t unpacked = 0;  // unpacked bytes before the point
    std::uint64_t stored = 0;    // stored bytes the state has taken in
    std::size_t size = 0;
    std::unique_ptr<std::uint8_t[]> state;
};

}  // namespace

struct EntryReader::Expansion {
    inflate_state state{};
    bool active = false;
    std::uint64_t storedDone = 0;    // stored bytes read into `input`
    std::uint64_t unpackedDone = 0;  // unpacked bytes the state gave
    std::uint64_t nextPointAt = 0;
    std::uint64_t spacing = 0;
    std::unique_ptr<std::uint8_t[]> input = std::make_unique<std::uint8_t[]>(kInputSize);
    std::unique_ptr<std::uint8_t[]> skip;
    std::vector<AccessPoint> points;

    void Stop() { active = false; }
    bool Finished() const { return state.block_state == ISAL_BLOCK_FINISH; }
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
    // A state that failed part way is not gone on from: the next read starts again.
    const auto fail = [&x] {
        x.Stop();
        return std::optional<std::size_t>();
    };

    // The latest point at or before the offset; going on from where the expansion stands is
    // better when that lies between the point and the offset.
    const AccessPoint* start = LatestPointAtOrBefore(x.points, offset);
    const bool canContinue =
        x.active && x.unpackedDone <= offset && (start == nullptr || start->unpacked <= x.unpackedDone);
    if (!canContinue) {
        if (start) {
            std::memcpy(static_cast<void*>(&x.state), start->state.get(), start->size);
            x.storedDone = start->stored;
            x.unpackedDone = start->unpacked;
        } else {
            isal_inflate_init(&x.state);
            x.state.crc_flag = ISAL_ZLIB;
            x.storedDone = 0;
            x.unpackedDone = 0;
        }
        x.state.next_in = x.input.get();
        x.state.avail_in = 0;
        x.active = true;
        x.nextPointAt = x.unpackedDone + x.spacing;
    }

    auto* out = static_cast<std::uint8_t*>(data);
    std::size_t copied = 0;
    const bool toTheEnd = offset + count == m_extent.unpackedSize;
    // Until the caller's range is given, and at the entry's end until the stream is seen to end
    // there (its sum checked), so that a read never gives bytes of an entry that is not whole.
    while (copied < count || (toTheEnd && !x.Finished())) {
        if (x.Finished()) return fail();  // the stream ended before the unpacked size
        if (x.state.avail_in == 0 && x.storedDone < m_extent.storedSize) {
            const std::size_t chunk = static_cast<std::size_t>(
                std::min<std::uint64_t>(kInputSize, m_extent.storedSize - x.storedDone));
            if (!m_file.ReadAt(x.input.get(), chunk, m_extent.offset + x.storedDone)) return fail();
            x.storedDone += chunk;
            x.state.next_in = x.input.get();
            x.state.avail_in = static_cast<std::uint32_t>(chunk);
        }
        // Straight into the caller's buffer when the expansion stands at the range; the bytes
        // before it into the skip buffer; past the entry's end into the skip buffer too, where
        // any output at all means the stream is longer than the entry.
        const bool atRange = x.unpackedDone == offset + copied && copied < count;
        std::uint8_t* target = nullptr;
        std::size_t room = 0;
        if (atRange) {
            target = out + copied;
            room = count - copied;
        } else {
            if (!x.skip) x.skip = std::make_unique<std::uint8_t[]>(kSkipSize);
            target = x.skip.get();
            room = copied < count
                       ? static_cast<std::size_t>(std::min<std::uint64_t>(kSkipSize, offset - x.unpackedDone))
                       : kSkipSize;
        }
        x.state.next_out = target;
        x.state.avail_out = static_cast<std::uint32_t>(room);
        const std::uint32_t inBefore = x.state.avail_in;
        const int result = isal_inflate(&x.state);
        const std::size_t produced = room - x.state.avail_out;
        if (result < 0 || result == ISAL_NEED_DICT) return fail();
        if (x.unpackedDone + produced > m_extent.unpackedSize) return fail();
        if (produced == 0 && x.state.avail_in == inBefore && !x.Finished() &&
            (x.state.avail_in > 0 || x.storedDone == m_extent.storedSize))
            return fail();  // no progress: the stored bytes end inside the stream
        if (atRange) copied += produced;
        x.unpackedDone += produced;

        if (x.unpackedDone >= x.nextPointAt && x.points.size() < kMaxAccessPoints && !x.Finished() &&
            (x.points.empty() || x.points.back().unpacked < x.unpackedDone)) {
            AccessPoint point;
            point.unpacked = x.unpackedDone;
            point.stored = x.storedDone - x.state.avail_in;
            const auto valid = static_cast<std::size_t>(std::clamp<std::int32_t>(
                x.state.tmp_out_valid, 0, static_cast<std::int32_t>(sizeof x.state.tmp_out_buffer)));
            point.size = kFixedStateSize + valid;
            point.state = std::make_unique<std::uint8_t[]>(point.size);
            std::memcpy(point.state.get(), static_cast<const void*>(&x.state), point.size);
            x.points.push_back(std::move(point));
            x.nextPointAt = x.unpackedDone + x.spacing;
        }
    }
    return copied;
}
