#include "archive/PakLargeEntry.h"

#include "archive/DeflateJoin.h"
#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "archive/PakScratchAppender.h"
#include "archive/WholeDeflate.h"

#include <zlib.h>
#include <algorithm>
#include <cerrno>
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

// One compressor's state at levels 1 to 9 (libdeflate's, about 656 KiB; zlib's is smaller), rounded up.
constexpr std::size_t kCompressorMemory = std::size_t{704} << 10;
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
    std::unique_ptr<std::uint8_t[]> input;
    std::size_t length = 0;
    bool last = false;
    std::unique_ptr<std::uint8_t[]> output;
    std::size_t outputCapacity = 0;
    std::size_t outputLength = 0;
    std::uint32_t adler = 0;
    State state = State::Free;
};

// One thread's compressor. A piece is compressed on its own into a whole raw deflate stream;
// all but the last then end with an empty stored block in place of their final mark, so that
// the next piece's blocks may follow directly.
class PieceCompressor {
public:
    explicit PieceCompressor(int level) : m_compressor(level) {}

    // False when memory ran out for the compressor.
    bool IsReady() const { return m_compressor.IsReady(); }
    // The most a piece of `length` bytes can come to, with the stored block that ends it.
    std::size_t Bound(std::size_t length) const { return m_compressor.Bound(length) + kEndingRoom; }

    bool Compress(Piece& piece) const {
        if (!m_compressor.IsReady()) return false;
        const std::uint8_t* data = piece.input.get();
        piece.outputLength =
            m_compressor.Compress(data, piece.length, piece.output.get(), piece.outputCapacity - kEndingRoom);
        if (piece.outputLength == 0) return false;
        if (!piece.last &&
            !EndWithoutFinalBlock(piece.output.get(), piece.outputLength, piece.outputCapacity))
            return false;
        piece.adler = WholeDeflate::Adler32(1, data, piece.length);
        return true;
    }

private:
    static constexpr std::size_t kEndingRoom = 8;
    WholeDeflate::RawCompressor m_compressor;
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

    // `inlineCompressor` compresses on the calling thread when no thread can be started.
    void Start(unsigned workers, const PieceCompressor& inlineCompressor) {
        for (unsigned i = 0; i < workers; ++i) {
            try {
                m_threads.emplace_back([this] { Run(); });
            } catch (const std::system_error&) {
                break;  // the threads started so far do the work
            }
        }
        if (m_threads.empty()) m_inline = &inlineCompressor;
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
        const PieceCompressor compressor(m_level);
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
    const PieceCompressor* m_inline = nullptr;
};

bool AppendBigEndian(PakByteSink& sink, std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24),
                                   static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    return sink.Append(bytes, sizeof bytes);
}

}  // namespace

PakStreamStatus DeflateInPieces(const FileHandle& source, std::uint64_t size, const PakPieceOptions& options,
                                PakByteSink& sink, std::uint64_t& streamSize, int* error) {
    streamSize = 0;
    const int level = options.level == -1 ? kDefaultLevel : options.level;
    if (level < 0 || level > 9) return PakStreamStatus::Refused;
    const std::size_t pieceSize =
        std::clamp<std::size_t>(options.pieceSize, 1, std::numeric_limits<std::uint32_t>::max() / 2);
    const std::uint64_t pieceCount = size == 0 ? 1 : (size + pieceSize - 1) / pieceSize;
    const PieceCompressor callerCompressor(level);
    if (!callerCompressor.IsReady()) return PakStreamStatus::NoMemory;
    const std::size_t outputCapacity = callerCompressor.Bound(pieceSize);

    // Two pieces per thread, and two more, keep every thread busy while the oldest is written;
    // the budget may allow fewer threads, but never none (nor fewer than four pieces).
    const std::size_t perPiece = pieceSize + outputCapacity;
    const std::size_t perThread = 2 * perPiece + kCompressorMemory;
    const std::size_t fixed = 2 * perPiece + kCompressorMemory;  // the two more, and the caller's compressor
    const std::size_t room = options.memoryBudget > fixed ? (options.memoryBudget - fixed) / perThread : 0;
    unsigned threads = static_cast<unsigned>(std::clamp<std::size_t>(room, 1, std::max(1u, options.workers)));
    const std::size_t slots =
        static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{threads} * 2 + 2, pieceCount));
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, slots));

    std::vector<Piece> ring(slots);
    for (Piece& piece : ring) {
        piece.input.reset(new (std::nothrow) std::uint8_t[pieceSize]);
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
    pipeline.Start(threads, callerCompressor);
    uLong adler = adler32(0, nullptr, 0);
    std::uint64_t read = 0;
    for (std::uint64_t written = 0; written < pieceCount; ++written) {
        // Keep every slot busy: a slot is free once the piece it held has been written.
        while (read < pieceCount && read - written < slots) {
            Piece& piece = pipeline.Slot(read);
            const std::uint64_t offset = read * pieceSize;
            piece.length = static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, size - offset));
            piece.last = read + 1 == pieceCount;
            const std::optional<std::size_t> got =
                piece.length == 0 ? std::optional<std::size_t>(0)
                                  : source.ReadSomeAt(piece.input.get(), piece.length, offset);
            if (!got) {
                if (error) *error = errno;
                return PakStreamStatus::ReadFailed;
            }
            if (*got != piece.length) return PakStreamStatus::Changed;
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
                                bool compress, const PakPieceOptions& options, int* error) {
    PakScratchAppender output(archive);
    if (!output.Accepts(file, compress)) return PakStreamStatus::Refused;
    FileHandle source = OpenForReading(path);
    if (!source.IsOpen()) {
        if (error) *error = errno;
        return PakStreamStatus::OpenFailed;
    }
    const std::optional<FileIdentity> before = source.GetIdentity();
    if (!before) {
        if (error) *error = errno;
        return PakStreamStatus::ReadFailed;
    }
    if (before->size > std::numeric_limits<std::uint32_t>::max()) return PakStreamStatus::TooLarge;
    const auto size = static_cast<std::uint32_t>(before->size);
    // A failure that comes with a change is told as the change: the change is likely its cause.
    const auto settle = [&](PakStreamStatus status) {
        if (status == PakStreamStatus::Cancelled || Unchanged(source, *before)) return status;
        return PakStreamStatus::Changed;
    };

    if (compress) {
        std::uint64_t streamSize = 0;
        const PakStreamStatus status = DeflateInPieces(source, size, options, output, streamSize, error);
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
