// Large entries: their data compressed in pieces on several threads and joined into one zlib
// stream, read from the disk file and written to the scratch data file in bounded pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

class FileHandle;
class PakArchive;
class PakByteSink;
class PakFile;

// The pieces a stream is cut into, unless the caller says otherwise: small enough that many are
// in flight on many threads within a few tens of MiB, large enough that starting each one
// without the data before it as its dictionary, and the few bytes that end it, cost little.
inline constexpr std::size_t kDefaultPieceSize = std::size_t{512} << 10;
// What the pieces in flight, their compressed forms and the compressors may hold at once,
// unless the caller says otherwise.
inline constexpr std::size_t kDefaultPieceMemory = std::size_t{48} << 20;

enum class PakStreamStatus {
    Done,         // the whole stream (or entry) is written
    OpenFailed,   // the disk file could not be opened
    ReadFailed,   // reading it failed
    Changed,      // it changed while it was read; nothing of it is kept
    TooLarge,     // it is 4 GiB or more, which no entry can hold
    WriteFailed,  // the output could not take the bytes (the scratch file full or failing)
    NoMemory,     // buffers, threads' compressors or zlib's state could not be had
    Cancelled,    // the caller's keepGoing said stop
    Refused,      // the level is not 0 to 9 or -1, or the entry is not live
};

struct PakPieceOptions {
    // zlib's 0 to 9, or -1 for 6.
    int level = 6;
    // Threads that compress; the calling thread reads, writes and joins. At least one is used.
    unsigned workers = 1;
    std::size_t pieceSize = kDefaultPieceSize;
    std::size_t memoryBudget = kDefaultPieceMemory;
    // Asked on the calling thread after every piece written, with the source bytes done so far;
    // false stops the run (Cancelled). May be empty.
    std::function<bool(std::uint64_t done)> keepGoing;
};

// Compresses the first `size` bytes of `source` into one zlib stream (RFC 1950) written to `sink`
// in order. The pieces are compressed independently on the workers with libdeflate, which
// compresses about twice as fast as zlib at the same level but cannot be given a dictionary;
// every piece but the last then has its final mark taken off and ends with an empty stored
// block, as a sync flush leaves a stream (see DeflateJoin.h), so that the pieces join into one
// ordinary stream, and their Adler-32 checksums are combined into the stream's. Holds only the
// pieces in flight, however large the source. `streamSize` receives the bytes written. A source
// that ends before `size` gives Changed; for ReadFailed `error`, when given, receives the errno.
PakStreamStatus DeflateInPieces(const FileHandle& source, std::uint64_t size, const PakPieceOptions& options,
                                PakByteSink& sink, std::uint64_t& streamSize, int* error = nullptr);

// Makes the disk file at `path` the data of `file` (a live entry of `archive`), read and written
// in bounded pieces: compressed with DeflateInPieces when `compress` is set and the stream is
// smaller than the file, else stored raw. A file whose size or modification time differs after
// the read from before it gives Changed. On any result but Done the entry keeps its data and the
// scratch data file is as it was; for OpenFailed and ReadFailed `error`, when given, receives the
// errno, and for WriteFailed and Refused the archive's GetLastStoreProblem says why.
PakStreamStatus StoreLargeEntry(PakArchive& archive, PakFile* file, const std::filesystem::path& path,
                                bool compress, const PakPieceOptions& options, int* error = nullptr);
