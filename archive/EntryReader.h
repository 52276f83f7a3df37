// Reads any range of one entry's unpacked bytes from the archive file without expanding the
// whole entry: stored entries by positioned reads, compressed ones by an expansion that keeps
// going where the last read stopped and restarts from saved access points for a read behind it.
#pragma once

#include "archive/FileServices.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Where an entry's stored bytes lie in an archive file, and how large it is unpacked.
struct EntryExtent {
    std::uint64_t offset = 0;
    std::uint32_t storedSize = 0;
    std::uint32_t unpackedSize = 0;
    bool IsCompressed() const { return storedSize != unpackedSize; }
};

class EntryReader {
public:
    // The memory one reader may hold for its access points, whatever the entry's size: the
    // points are spaced so that no more than this many are kept (each the expander's state at
    // that place: its 32 KiB window of output, and with ISA-L its tables, under 88 KiB in all).
    static constexpr std::size_t kMaxAccessPoints = 256;
    // Access points are kept at least this far apart in the unpacked bytes.
    static constexpr std::uint64_t kMinAccessPointSpacing = 4u << 20;

    // `file` is borrowed and must stay open while the reader is used.
    EntryReader(const FileHandle& file, const EntryExtent& extent);
    ~EntryReader();
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // Copies up to `count` unpacked bytes from `offset` into `data`; the number copied (0 at or
    // past the end), or none when the stored bytes cannot be read or do not expand to exactly the
    // entry's unpacked size (damaged data), or memory ran out.
    std::optional<std::size_t> Read(void* data, std::size_t count, std::uint64_t offset);

    // Why the last Read failed: true when memory ran out rather than the data being damaged.
    bool LastFailureWasMemory() const { return m_memoryFailure; }

private:
    struct Expansion;
    std::optional<std::size_t> ReadStored(void* data, std::size_t count, std::uint64_t offset);
    std::optional<std::size_t> ReadCompressed(void* data, std::size_t count, std::uint64_t offset);
    void StopExpansion();
    // How far apart the access points of this entry are kept, so that no more than
    // kMaxAccessPoints are.
    std::uint64_t AccessPointSpacing() const;
    // The latest of `points` (kept in unpacked order) at or before `offset`, or none.
    template <class Point>
    static const Point* LatestPointAtOrBefore(const std::vector<Point>& points, std::uint64_t offset) {
        const Point* latest = nullptr;
        for (const Point& point : points) {
            if (point.unpacked > offset) break;
            latest = &point;
        }
        return latest;
    }

    const FileHandle& m_file;
    EntryExtent m_extent;
    std::unique_ptr<Expansion> m_expansion;
    bool m_memoryFailure = false;
};
