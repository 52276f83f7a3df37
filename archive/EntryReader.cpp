// What both expanders share: the bounds of a read, stored entries, and running out of memory.
// The expansion itself is in EntryReaderIsal.cpp (ISA-L) or, on Windows, EntryReaderZlib.cpp.
#include "archive/EntryReader.h"

#include <algorithm>
#include <new>

std::uint64_t EntryReader::AccessPointSpacing() const {
    return std::max<std::uint64_t>(kMinAccessPointSpacing, m_extent.unpackedSize / kMaxAccessPoints + 1);
}

std::optional<std::size_t> EntryReader::Read(void* data, std::size_t count, std::uint64_t offset) {
    m_memoryFailure = false;
    if (offset >= m_extent.unpackedSize || count == 0) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_extent.unpackedSize - offset));
    if (!m_extent.IsCompressed()) return ReadStored(data, count, offset);
    try {
        return ReadCompressed(data, count, offset);
    } catch (const std::bad_alloc&) {
        m_memoryFailure = true;
        StopExpansion();
        return std::nullopt;
    }
}

std::optional<std::size_t> EntryReader::ReadStored(void* data, std::size_t count, std::uint64_t offset) {
    if (!m_file.ReadAt(data, count, m_extent.offset + offset)) return std::nullopt;
    return count;
}
