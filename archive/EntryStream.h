// An entry's data expanded piece by piece: memory stays within a few pieces whatever sizes the
// entry's record gives, for entries too large to expand whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

class PakArchive;
class PakFile;

// How much of the stored data is read, and of the expanded data handed on, at a time.
inline constexpr std::size_t kEntryStreamPiece = std::size_t{1} << 20;

enum class EntryStreamResult {
    Done,
    // The stored bytes could not be read (or the record claims bytes it does not store).
    Unreadable,
    // The stored bytes do not expand to exactly the unpacked size the record gives.
    Damaged,
    // No memory for the pieces or the expander.
    OutOfMemory,
    // The sink gave false; its errno is left as it was.
    Stopped,
};

// Hands the entry's expanded data (its stored bytes when it is not compressed) to `sink` in
// order, in pieces of at most kEntryStreamPiece bytes; an empty entry calls it never. The sink
// may have been given a part of the data before a failure.
EntryStreamResult StreamEntryData(PakArchive& archive, const PakFile* file,
                                  const std::function<bool(const void* data, std::size_t count)>& sink);
