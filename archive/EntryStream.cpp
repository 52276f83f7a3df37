/*
 * Passes one entry's data to a callback in a single forward run. Entries that are not compressed
 * go from positioned reads straight to the sink; compressed ones go through an input buffer, zlib
 * and an output buffer. For the latter, running totals are held against the two sizes in the
 * entry's record, so Done means exactly the recorded unpacked size was handed on.
 */
#include "archive/EntryStream.h"

#include "archive/PakArchive.h"

#include <zlib.h>
#include <cerrno>
#include <memory>
#include <new>

EntryStreamResult StreamEntryData(PakArchive& archive, const PakFile* file,
                                  const std::function<bool(const void* data, std::size_t count)>& sink) {
    if (!archive.IsLiveFile(file)) return EntryStreamResult::Unreadable;
    const std::uint32_t stored = file->GetStoredSize();
    const std::uint32_t unpacked = file->GetUnpackedSize();
    if (stored == 0) return unpacked == 0 ? EntryStreamResult::Done : EntryStreamResult::Unreadable;
    std::unique_ptr<unsigned char[]> input(new (std::nothrow) unsigned char[kEntryStreamPiece]);
    if (!input) return EntryStreamResult::OutOfMemory;

    if (!file->IsCompressed()) {
        // With 2.5 MiB stored, the pieces are 1, 1 and 0.5 MiB; `at` stays below `stored` inside
        // the loop, so the subtraction cannot wrap.
        for (std::uint64_t at = 0; at < stored;) {
            const std::size_t count =
                static_cast<std::size_t>(std::min<std::uint64_t>(kEntryStreamPiece, stored - at));
            if (!archive.ReadFileDataAt(file, at, input.get(), count)) return EntryStreamResult::Unreadable;
            if (!sink(input.get(), count)) return EntryStreamResult::Stopped;
            at += count;
        }
        return EntryStreamResult::Done;
    }

    std::unique_ptr<unsigned char[]> output(new (std::nothrow) unsigned char[kEntryStreamPiece]);
    if (!output) return EntryStreamResult::OutOfMemory;
    z_stream stream{};
    const int started = inflateInit(&stream);
    if (started == Z_MEM_ERROR) return EntryStreamResult::OutOfMemory;
    if (started != Z_OK) return EntryStreamResult::Damaged;
    // Made only once inflateInit has succeeded, so that every return below, a stop by the sink
    // included, frees zlib's state.
    const std::unique_ptr<z_stream, int (*)(z_stream*)> ending(&stream, &inflateEnd);

    std::uint64_t readSoFar = 0;
    std::uint64_t expanded = 0;
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        if (stream.avail_in == 0) {
            // The stream needs more than the entry stores: it is cut short.
            if (readSoFar == stored) return EntryStreamResult::Damaged;
            const std::size_t count =
                static_cast<std::size_t>(std::min<std::uint64_t>(kEntryStreamPiece, stored - readSoFar));
            if (!archive.ReadFileDataAt(file, readSoFar, input.get(), count))
                return EntryStreamResult::Unreadable;
            readSoFar += count;
            stream.next_in = input.get();
            stream.avail_in = static_cast<uInt>(count);
        }
        stream.next_out = output.get();
        stream.avail_out = static_cast<uInt>(kEntryStreamPiece);
        result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_MEM_ERROR) return EntryStreamResult::OutOfMemory;
        // Z_BUF_ERROR only says that no progress was possible with the present buffers; the next
        // round brings an emptied output buffer and, if needed, more input. Any other code, such
        // as a request for a preset dictionary, ends the expansion.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            return EntryStreamResult::Damaged;
        const std::size_t produced = kEntryStreamPiece - stream.avail_out;
        // More than the record gives is damage, as it is for the whole-entry expansion.
        if (expanded + produced > unpacked) return EntryStreamResult::Damaged;
        expanded += produced;
        // Comes after the size check, so the sink is never given more than `unpacked` bytes in
        // total, nor an empty piece.
        if (produced > 0 && !sink(output.get(), produced)) return EntryStreamResult::Stopped;
    }
    return expanded == unpacked ? EntryStreamResult::Done : EntryStreamResult::Damaged;
}
