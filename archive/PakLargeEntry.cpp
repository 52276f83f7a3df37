#include "archive/PakLargeEntry.h"

#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "archive/PakScratchAppender.h"

#include <zlib.h>
#include <algorithm>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Deflate looks back at most this far, so this much of what precedes a piece is all it can use.
constexpr std::size_t kDictionarySize = 32768;
// zlib's state for one compressor at the default memory level, about 256 KiB, rounded up.
constexpr std::size_t kCompressorMemory = std::size_t{320} << 10;
// Raw copies go in steps of this many bytes, so that the caller is asked between them.
constexpr std::uint64_t kCopyStep = std::uint64_t{16} << 20;

constexpr int kDefaultLevel = 6;

// The header's level field as zlib writes it (FLEVEL of RFC 1950).
unsigned LevelFlags(int level) {
    if (level < 2) return 0;
    if (level < 6) return 1;
    return level == 6 ? 2 : 3;
}

struct Piece {
    enum class State : std::uint8_t { Free, Queued, Done, Failed };
    std::unique_ptr<std::uint8_t[]> input;  // the dictionary, then the piece's own bytes
    std::size_t dictionary = 0;
    std::size_t length = 0;
    bool last = false;
    std::unique_ptr<std::uint8_t[]> output;
    std::size_t outputCapacity = 0;
    std::size_t outputLength = 0;
    uLong adler = 0;
    State state = State::Free;
};

// One thread's raw deflate stream, reset for every piece.
class PieceCompressor {
public:
    explicit PieceCompressor(int level) {
        m_ready = deflateInit2(&m_stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    PieceCompressor(const PieceCompressor&) = delete;
    PieceCompressor& operator=(const PieceCompressor&) = delete;
    ~PieceCompressor() {
        if (m_ready) deflateEnd(&m_stream);
    }

    // False when zlib fails or memory runs out.
    bool Compress(Piece& piece) {
        if (!m_ready || deflateReset(&m_stream) != Z_OK) return false;
        if (piece.dictionary > 0 &&
            deflateSetDictionary(&m_stream, piece.input.get(), static_cast<uInt>(piece.dictionary)) != Z_OK)
            return false;
        std::uint8_t* data = piece.input.get() + piece.dictionary;
        m_stream.next_in = data;
        m_stream.avail_in = static_cast<uInt>(piece.length);
        piece.outputLength = 0;
        // The last piece ends the stream; every other one ends on a byte boundary with an empty
        // stored block and no final bit, so the next piece's blocks may follow it directly.
        const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
        while (true) {
            if (piece.outputLength == piece.outputCapacity && !Grow(piece)) return false;
            m_stream.next_out = piece.output.get() + piece.outputLength;
            m_stream.avail_out = static_cast<uInt>(piece.outputCapacity - piece.outputLength);
            const int result = deflate(&m_stream, flush);
            piece.outputLength = piece.outputCapacity - m_stream.avail_out;
            if (result == Z_STREAM_END) break;
            if (result != Z_OK && result != Z_BUF_ERROR) return false;
            // Room left over after a sync flush means the flush is complete.
            if (!piece.last && m_stream.avail_in == 0 && m_stream.avail_out > 0) break;
        }
        piece.adler = adler32(adler32(0, nullptr, 0), data, static_cast<uInt>(piece.length));
        return true;
    }

private:
    // The capacity is zlib's bound for the piece, so this happens only if that bound is wrong.
    static bool Grow(Piece& piece) {
        const std::size_t capacity = piece.outputCapacity * 2 + 64;
        std::unique_ptr<std::uint8_t[]> larger(new (std::nothrow) std::uint8_t[capacity]);
        if (!larger) return false;
        std::copy(piece.output.get(), piece.output.get() + piece.outputLength, larger.get());
        piece.output = std::move(larger);
        piece.outputCapacity = capacity;
        return true;
    }

    z_stream m_stream{};
    bool m_ready = false;
};

// The ring of pieces in flight and the threads that compress them. Pieces are queued, compressed
// and taken back strictly in order; a slot is reused only once its piece has been written.
class PiecePipeline {
public:
    PiecePipeline(std::vector<Piece>& ring, int level) : m_ring(ring), m_level(level) {}
    PiecePipeline(const PiecePipeline&) = delete;
    PiecePipeline& operator=(const PiecePipeline&) = delete;
    ~PiecePipeline() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_queued.notify_all();
        for (std::thread& thread : m_threads) thread.join();
    }

    void Start(unsigned workers) {
        for (unsigned i = 0; i < workers; ++i) {
            try {
                m_threads.emplace_back([this] { Run(); });
            } catch (const std::system_error&) {
                break;  // the threads started so far do the work
            }
        }
        // Without any, the calling thread compresses each piece as it is queued.
        if (m_threads.empty()) m_inline = std::make_unique<PieceCompressor>(m_level);
    }

    // Hands piece number `index` (its slot filled) to the workers.
    void Queue(std::uint64_t index) {
        Piece& piece = Slot(index);
        if (m_inline) {
            piece.state = m_inline->Compress(piece) ? Piece::State::Done : Piece::State::Failed;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            piece.state = Piece::State::Queued;
            m_queuedCount = index + 1;
        }
        m_queued.notify_one();
    }

    // Waits for piece number `index`; true when it was compressed.
    bool Wait(std::uint64_t index) {
        Piece& piece = Slot(index);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock,
                    [&] { return piece.state == Piece::State::Done || piece.state == Piece::State::Failed; });
        return piece.state == Piece::State::Done;
    }

    Piece& Slot(std::uint64_t index) { return m_ring[static_cast<std::size_t>(index % m_ring.size())]; }

private:
    void Run() {
        PieceCompressor compressor(m_level);
        std::unique_lock<std::mutex> lock(m_mutex);
        while (true) {
            m_queued.wait(lock, [&] { return m_stopping || m_taken < m_queuedCount; });
            if (m_stopping) return;
            Piece& piece = Slot(m_taken++);
            lock.unlock();
            const bool compressed = compressor.Compress(piece);
            lock.lock();
            piece.state = compressed ? Piece::State::Done : Piece::State::Failed;
            // Pieces finish out of order; the caller waits for one in particular.
            m_done.notify_all();
        }
    }

    std::vector<Piece>& m_ring;
    const int m_level;
    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_done;
    std::uint64_t m_queuedCount = 0;
    std::uint64_t m_taken = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
    std::unique_ptr<PieceCompressor> m_inline;
};

bool AppendBigEndian(PakByteSink& sink, std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24),
                                   static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    return sink.Append(bytes, sizeof bytes);
}

}  // namespace

PakStreamStatus DeflateInPieces(const FileHandle& source, std::uint64_t size, const PakPieceOptions& options,
                                PakByteSink& sink, std::uint64_t& streamSize) {
    streamSize = 0;
    const int level = options.level == -1 ? kDefaultLevel : options.level;
    if (level < 0 || level > 9) return PakStreamStatus::Refused;
    // A piece's length goes to zlib as a 32-bit count.
    const std::size_t pieceSize =
        std::clamp<std::size_t>(options.pieceSize, 1, std::numeric_limits<std::uint32_t>::max() / 2);
    const std::uint64_t pieceCount = size == 0 ? 1 : (size + pieceSize - 1) / pieceSize;
    const std::size_t outputCapacity =
        static_cast<std::size_t>(compressBound(static_cast<uLong>(pieceSize))) + 64;

    // Two pieces per worker keep every worker busy while the oldest is written; the budget may
    // allow fewer, but never fewer than two, so that reading and compressing overlap.
    const unsigned workers = std::max(1u, options.workers);
    const std::size_t perPiece = kDictionarySize + pieceSize + outputCapacity;
    const std::size_t affordable =
        options.memoryBudget / (perPiece + kCompressorMemory / 2);  // a compressor for every two pieces
    std::size_t slots =
        std::min<std::size_t>(std::size_t{workers} * 2 + 2, std::max<std::size_t>(affordable, 2));
    if (pieceCount < slots) slots = static_cast<std::size_t>(pieceCount);
    const unsigned threads =
        static_cast<unsigned>(std::min<std::size_t>(workers, std::max<std::size_t>(slots / 2, 1)));

    std::vector<Piece> ring(slots);
    for (Piece& piece : ring) {
        piece.input.reset(new (std::nothrow) std::uint8_t[kDictionarySize + pieceSize]);
        piece.output.reset(new (std::nothrow) std::uint8_t[outputCapacity]);
        piece.outputCapacity = outputCapacity;
        if (!piece.input || !piece.output) return PakStreamStatus::NoMemory;
    }

    const unsigned header = (0x78u << 8) | (LevelFlags(level) << 6);
    const std::uint8_t headerBytes[2] = {static_cast<std::uint8_t>(header >> 8),
                                         static_cast<std::uint8_t>((header + 31 - header % 31) & 0xFF)};
    if (!sink.Append(headerBytes, sizeof headerBytes)) return PakStreamStatus::WriteFailed;
    streamSize = sizeof headerBytes;

    PiecePipeline pipeline(ring, level);
    pipeline.Start(threads);
    uLong adler = adler32(0, nullptr, 0);
    std::uint64_t read = 0;
    for (std::uint64_t written = 0; written < pieceCount; ++written) {
        // Keep every slot busy: a slot is free once the piece it held has been written.
        while (read < pieceCount && read - written < slots) {
            Piece& piece = pipeline.Slot(read);
            const std::uint64_t offset = read * pieceSize;
            piece.dictionary = static_cast<std::size_t>(std::min<std::uint64_t>(offset, kDictionarySize));
            piece.length = static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, size - offset));
            piece.last = read + 1 == pieceCount;
            // The dictionary is read again with the piece rather than kept from the piece before,
            // so that every slot stands on its own.
            const std::size_t want = piece.dictionary + piece.length;
            const std::optional<std::size_t> got =
                want == 0 ? std::optional<std::size_t>(0)
                          : source.ReadSomeAt(piece.input.get(), want, offset - piece.dictionary);
            if (!got) return PakStreamStatus::ReadFailed;
            if (*got != want) return PakStreamStatus::Changed;
            pipeline.Queue(read++);
        }
        if (!pipeline.Wait(written)) return PakStreamStatus::NoMemory;
        Piece& piece = pipeline.Slot(written);
        if (!sink.Append(piece.output.get(), piece.outputLength)) return PakStreamStatus::WriteFailed;
        streamSize += piece.outputLength;
        adler = adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.length));
        piece.state = Piece::State::Free;
        const std::uint64_t done = std::min(size, (written + 1) * pieceSize);
        if (options.keepGoing && !options.keepGoing(done)) return PakStreamStatus::Cancelled;
    }
    if (!AppendBigEndian(sink, static_cast<std::uint32_t>(adler))) return PakStreamStatus::WriteFailed;
    streamSize += 4;
    return PakStreamStatus::Done;
}

namespace {

// The source as it was before the read, against what it is now.
bool Unchanged(const FileHandle& source, const FileIdentity& before) {
    const std::optional<FileIdentity> now = source.GetIdentity();
    return now && *now == before;
}

}  // namespace

PakStreamStatus StoreLargeEntry(PakArchive& archive, PakFile* file, const std::filesystem::path& path,
                                bool compress, const PakPieceOptions& options) {
    if (!archive.IsLiveFile(file)) return PakStreamStatus::Refused;
    FileHandle source = OpenForReading(path);
    if (!source.IsOpen()) return PakStreamStatus::OpenFailed;
    const std::optional<FileIdentity> before = source.GetIdentity();
    if (!before) return PakStreamStatus::ReadFailed;
    if (before->size > std::numeric_limits<std::uint32_t>::max()) return PakStreamStatus::TooLarge;
    const auto size = static_cast<std::uint32_t>(before->size);
    // A failure that comes with a change is told as the change: the change is likely its cause.
    const auto settle = [&](PakStreamStatus status) {
        if (status == PakStreamStatus::Cancelled || Unchanged(source, *before)) return status;
        return PakStreamStatus::Changed;
    };

    PakScratchAppender output(archive);
    if (compress) {
        std::uint64_t streamSize = 0;
        const PakStreamStatus status = DeflateInPieces(source, size, options, output, streamSize);
        if (status != PakStreamStatus::Done) return settle(status);
        if (!Unchanged(source, *before)) return PakStreamStatus::Changed;
        // The stream is kept only when it is smaller; else the file is copied over it raw.
        if (streamSize < size)
            return output.Commit(file, size) ? PakStreamStatus::Done : PakStreamStatus::Refused;
        output.Discard();
    }
    for (std::uint64_t offset = 0; offset < size;) {
        const std::uint64_t step = std::min<std::uint64_t>(kCopyStep, size - offset);
        if (!output.AppendFrom(source, offset, step)) {
            // The copy cannot tell a short source from a failed write; the file's size can.
            const std::optional<FileIdentity> now = source.GetIdentity();
            return now && *now == *before ? PakStreamStatus::WriteFailed : PakStreamStatus::Changed;
        }
        offset += step;
        if (options.keepGoing && !options.keepGoing(offset)) return PakStreamStatus::Cancelled;
    }
    if (!Unchanged(source, *before)) return PakStreamStatus::Changed;
    return output.Commit(file, size) ? PakStreamStatus::Done : PakStreamStatus::Refused;
}
