// Copies entry data into a new archive file piece by piece, gathering small pieces through memory.
#pragma once

#include "archive/FileServices.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A save copies every entry's stored bytes to consecutive places in the new file. Entries whose
// data lies back to back are one piece; when the data is in another order than the file table,
// every entry is a piece of its own, and a kernel copy per piece costs more than the bytes. So
// pieces up to kLargestGathered bytes are read through a cache of source windows into one output
// buffer that is written when full; larger pieces go straight from file to file. What is written
// and where is the same either way.
class EntryDataCopier {
public:
    static constexpr std::size_t kLargestGathered = 64 * 1024;

    // `out` is borrowed and must outlive the copier.
    explicit EntryDataCopier(const FileHandle& out) : m_out(out) {}
    EntryDataCopier(const EntryDataCopier&) = delete;
    EntryDataCopier& operator=(const EntryDataCopier&) = delete;

    // Copies `count` bytes of `source` at `from` to `to` in the output; may keep them in memory
    // until a later call or Flush. False when a read or write failed (errno tells why; a source
    // that ends early gives EIO); the output is then of no use.
    bool Copy(const FileHandle& source, std::uint64_t from, std::uint64_t count, std::uint64_t to);
    // Writes what is gathered. False when the write failed.
    bool Flush();
    // True while bytes given to Copy are held in memory, not yet written.
    bool HasPending() const { return !m_gathered.empty(); }
    // Where in the output the bytes held begin.
    std::uint64_t GetPendingOffset() const { return m_gatheredAt; }

private:
    struct Window {
        const FileHandle* source = nullptr;
        std::uint64_t index = 0;
        std::size_t valid = 0;  // bytes read; fewer than the window at the end of the source
        std::unique_ptr<unsigned char[]> bytes;
    };
    static constexpr std::size_t kWindowSize = 256 * 1024;
    static constexpr std::size_t kWindowCount = 128;
    static constexpr std::size_t kGatherSize = 4 * 1024 * 1024;

    // The cached window of `source` that holds byte `offset`, read when it is not there.
    const Window* WindowAt(const FileHandle& source, std::uint64_t offset);

    const FileHandle& m_out;
    std::vector<Window> m_windows;
    std::vector<unsigned char> m_gathered;
    std::uint64_t m_gatheredAt = 0;  // where the gathered bytes go in the output
};
