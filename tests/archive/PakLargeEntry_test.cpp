// Large entries: the stream joined from pieces compressed apart, and the entry made from a disk
// file piece by piece.
#include "archive/PakLargeEntry.h"
#include "archive/DeflateJoin.h"
#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "archive/PakBuffer.h"
#include "archive/PakScratchAppender.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Gathers the joined stream in memory for the DeflateInPieces tests. Append takes whatever it is
// given and returns true, so these tests cannot see a sink that fails; LargeEntryTest covers
// failing writes through FileFaults instead.
class StringSink final : public PakByteSink {
public:
    bool Append(const std::uint8_t* data, std::size_t count) override {
        bytes.append(reinterpret_cast<const char*>(data), count);
        return true;
    }
    std::string bytes;
};

// Random bytes and repetitive text in turn, so that matches reach back across piece boundaries
// and some pieces do not shrink at all.
std::string MixedBytes(std::size_t count, unsigned seed) {
    // The words are 5 to 8 bytes long but the run loop counts each as 6, so a text run only
    // roughly matches the length drawn for it.
    static const char* const kWords[] = {"alpha ", "bravo ", "charlie ", "delta\n", "echo ", "foxtrot "};
    // mt19937 gives the same sequence for a seed with every standard library, so a failing size
    // and seed can be repeated elsewhere.
    std::mt19937 random(seed);
    std::string bytes;
    bytes.reserve(count);
    while (bytes.size() < count) {
        const std::size_t run = 1 + random() % 9000;
        const bool text = random() % 3 != 0;
        for (std::size_t i = 0; i < run && bytes.size() < count; ++i) {
            if (text) {
                bytes += kWords[random() % 6];
                i += 5;
            } else {
                bytes += static_cast<char>(random());
            }
        }
    }
    // The last word may overshoot by up to 7 bytes, and this cuts it back. A count of 0 skips the
    // loop and gives an empty string.
    bytes.resize(count);
    return bytes;
}

std::string RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// The stream expanded by zlib; "<zlib error N>" when it is not one whole stream of `size` bytes.
std::string ExpandWithZlib(const std::string& stream, std::size_t size) {
    // The spare byte lets a stream that expands to one byte too many come back as a longer string,
    // which then fails the caller's comparison. It also gives zlib a real buffer when `size` is 0.
    std::string out(size + 1, '\0');
    // In and out: uncompress reads the room available here and writes back the number of bytes it
    // made.
    uLongf length = static_cast<uLongf>(out.size());
    const int result =
        uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                   reinterpret_cast<const Bytef*>(stream.data()), static_cast<uLong>(stream.size()));
    if (result != Z_OK) return "<zlib error " + std::to_string(result) + ">";
    out.resize(length);
    return out;
}

// A second decoder, independent of zlib, so that a stream only one of them tolerates is noticed.
// The buffer is exactly `size` bytes, so longer output is an error. Because `length` is passed,
// shorter output counts as success for libdeflate and is caught by the caller's comparison.
std::string ExpandWithLibdeflate(const std::string& stream, std::size_t size) {
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    std::string out(size, '\0');
    std::size_t length = 0;
    const libdeflate_result result = libdeflate_zlib_decompress(decompressor, stream.data(), stream.size(),
                                                                out.data(), out.size(), &length);
    libdeflate_free_decompressor(decompressor);
    if (result != LIBDEFLATE_SUCCESS) return "<libdeflate error " + std::to_string(result) + ">";
    out.resize(length);
    return out;
}

// Reads the entry without expanding it, so a compressed entry gives its zlib stream, ready for
// ExpandWithZlib. A failed read gives a marker that matches no test data, so the comparison fails
// rather than the helper.
std::string StoredBytes(PakArchive& archive, const PakFile* file) {
    PakBufferHandle buffer(archive.CreateBuffer());
    if (!archive.ReadFileData(file, buffer.get())) return "<unreadable>";
    return buffer->IsEmpty()
               ? std::string()
               : std::string(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetSize());
}

// The entry's bytes as the archive's own reader expands them.
std::string ExpandedBytes(PakArchive& archive, const PakFile* file) {
    PakBufferHandle buffer(archive.CreateBuffer());
    if (!archive.ReadFileData(file, buffer.get()) || !buffer->Uncompress()) return "<unreadable>";
    return buffer->IsEmpty()
               ? std::string()
               : std::string(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetSize());
}

// Runs each size at every level and with one and three workers, and holds every result to the same
// checks, so neither the level nor the number of threads may change what the stream expands to.
TEST(DeflateInPieces, JoinsIntoOneStreamAtEveryLevelAndAroundPieceBoundaries) {
    TempDir dir;
    // Pieces smaller than the 32 KiB dictionary draw it from several pieces before them.
    constexpr std::size_t kPieceSizes[] = {5000, 40000};
    for (const std::size_t piece : kPieceSizes) {
        // Sizes on both sides of a piece boundary, where a wrong last piece would show. For a
        // piece of 5000 they are 0, 1, 4999, 5000, 5001, 10000, 15007 and 51250. The last is ten
        // and a quarter pieces, so its later pieces have more than 32 KiB of data before them,
        // which takes seven pieces of 5000 to cover.
        const std::size_t sizes[] = {0,         1,         piece - 1,     piece,
                                     piece + 1, 2 * piece, 3 * piece + 7, 41 * piece / 4};
        for (const std::size_t size : sizes) {
            const std::string bytes = MixedBytes(size, static_cast<unsigned>(size + piece));
            WriteBytes(dir / "source", bytes);
            const FileHandle source = OpenForReading(dir / "source");
            ASSERT_TRUE(source.IsOpen());
            // Level -1 is zlib's default and 0 means stored blocks, so the range takes in both
            // special values along with the ordinary levels.
            for (int level = -1; level <= 9; ++level) {
                for (const unsigned workers : {1u, 3u}) {
                    SCOPED_TRACE("piece " + std::to_string(piece) + ", size " + std::to_string(size) +
                                 ", level " + std::to_string(level) + ", workers " + std::to_string(workers));
                    PakPieceOptions options;
                    options.level = level;
                    options.workers = workers;
                    options.pieceSize = piece;
                    StringSink sink;
                    std::uint64_t streamSize = 0;
                    ASSERT_EQ(DeflateInPieces(source, size, options, sink, streamSize),
                              PakStreamStatus::Done);
                    // The reported size has to cover all that reached the sink, header and
                    // checksum included.
                    EXPECT_EQ(streamSize, sink.bytes.size());
                    EXPECT_TRUE(ExpandWithZlib(sink.bytes, size) == bytes);
                    EXPECT_TRUE(ExpandWithLibdeflate(sink.bytes, size) == bytes);
                    // The header says the level as zlib's own would, and passes its check.
                    ASSERT_GE(sink.bytes.size(), 2u);
                    // The casts matter: where char is signed, a second byte such as 0x9C would be
                    // sign-extended and set all the upper bits. The two bytes are read high byte
                    // first, as zlib's header check is defined over that 16-bit number.
                    const unsigned header = (static_cast<unsigned char>(sink.bytes[0]) << 8) |
                                            static_cast<unsigned char>(sink.bytes[1]);
                    // For the common header 0x789C this is 30876, which is 31 * 996.
                    EXPECT_EQ(header % 31, 0u);
                    const int effective = level == -1 ? 6 : level;
                    // Levels 0 and 1 give 0, 2 to 5 give 1, 6 gives 2, and 7 to 9 give 3. The
                    // value sits in the top two bits of the second byte: 0x789C shifted right by 6
                    // and masked with 3 is 2, as expected for level 6.
                    const unsigned flags = effective < 2 ? 0 : effective < 6 ? 1 : effective == 6 ? 2 : 3;
                    EXPECT_EQ(header >> 6 & 3, flags);
                }
            }
        }
    }
}

TEST(DeflateInPieces, CompressesAboutAsWellAsOneWholeStream) {
    TempDir dir;
    const std::string bytes = MixedBytes(3 << 20, 7);
    WriteBytes(dir / "source", bytes);
    const FileHandle source = OpenForReading(dir / "source");
    // Level and piece size stay at their defaults, because those are what this test measures.
    // Changing either default moves the result of the comparison below.
    PakPieceOptions options;
    options.workers = 4;
    StringSink sink;
    std::uint64_t streamSize = 0;
    ASSERT_EQ(DeflateInPieces(source, bytes.size(), options, sink, streamSize), PakStreamStatus::Done);
    // Against what the same level makes of the data held whole (as smaller files are): pieces
    // cut too small, or a level lost on the way, would cost far more than this.
    PakBuffer whole;
    ASSERT_TRUE(whole.Allocate(static_cast<std::uint32_t>(bytes.size()), false));
    std::copy(bytes.begin(), bytes.end(), whole.GetData());
    ASSERT_TRUE(whole.Compress(6));
    ASSERT_TRUE(whole.IsCompressed());
    // At most about one percent over: if the whole buffer compresses to 1000000 bytes, the joined
    // stream must stay below 1010000. The assertion on IsCompressed above keeps this from being a
    // comparison with raw data.
    EXPECT_LT(streamSize, whole.GetSize() + whole.GetSize() / 100);
}

TEST(DeflateInPieces, ASourceShorterThanSaidIsAChangeAndABadLevelIsRefused) {
    TempDir dir;
    WriteBytes(dir / "source", MixedBytes(10000, 1));
    const FileHandle source = OpenForReading(dir / "source");
    PakPieceOptions options;
    // Makes three pieces of the 10000 bytes: 4096, 4096 and 1808. With 10001 claimed, only the
    // last piece comes up short, after whole ones have been read.
    options.pieceSize = 4096;
    StringSink sink;
    std::uint64_t streamSize = 0;
    EXPECT_EQ(DeflateInPieces(source, 10001, options, sink, streamSize), PakStreamStatus::Changed);
    // The values just outside the accepted -1 to 9. The size given is now the true one, so the
    // refusal can only come from the level.
    for (const int level : {-2, 10}) {
        options.level = level;
        EXPECT_EQ(DeflateInPieces(source, 10000, options, sink, streamSize), PakStreamStatus::Refused);
    }
}

TEST(EndWithoutFinalBlock, TurnsAWholeStreamIntoOneThatGoesOnAndRefusesAnythingElse) {
    // Stored, fixed and dynamic blocks, as libdeflate picks them for these inputs and levels.
    const struct {
        std::string bytes;
        int level;
    } cases[] = {
        {"hello", 6}, {MixedBytes(70000, 2), 0}, {MixedBytes(70000, 3), 1}, {MixedBytes(200000, 4), 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + ", " + std::to_string(c.bytes.size()) + " bytes");
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(c.level);
        // The 8 extra bytes are kept from the compressor (it is told `size() - 8`) and left for
        // EndWithoutFinalBlock, which edits in place and may need to lengthen the stream. An added
        // empty stored block takes up to five bytes.
        std::string stream(libdeflate_deflate_compress_bound(compressor, c.bytes.size()) + 8, '\0');
        const std::size_t made = libdeflate_deflate_compress(compressor, c.bytes.data(), c.bytes.size(),
                                                             stream.data(), stream.size() - 8);
        libdeflate_free_compressor(compressor);
        ASSERT_GT(made, 0u);
        auto* data = reinterpret_cast<std::uint8_t*>(stream.data());
        // One length cuts the stream's last byte off and the other takes in a byte after its end,
        // so the call has to find the exact end of the final block. Each try works on a copy,
        // which keeps `stream` intact for the real call whatever a refused call does to its bytes.
        for (const std::size_t wrong : {made - 1, made + 1}) {
            std::string copy = stream;
            std::size_t length = wrong;
            EXPECT_FALSE(
                EndWithoutFinalBlock(reinterpret_cast<std::uint8_t*>(copy.data()), length, copy.size()));
        }
        std::size_t length = made;
        ASSERT_TRUE(EndWithoutFinalBlock(data, length, stream.size()));
        // It ends as a sync flush does, and the reader goes on into a final empty block after it.
        ASSERT_GE(length, 4u);
        // An empty stored block ends with its length, 0000, and the complement, FFFF. The explicit
        // count of 4 is needed because the leading zero would otherwise end the literal.
        EXPECT_EQ(stream.substr(length - 4, 4), std::string("\0\0\xFF\xFF", 4));
        // 03 00 is a final block with fixed codes that holds nothing: the final bit, two type bits
        // and the seven zero bits of the end-of-block code, ten bits in all. It can only be read
        // properly if the stream before it stops on a byte boundary.
        std::string joined = stream.substr(0, length) + std::string("\x03\x00", 2);
        z_stream inflater{};
        // Negative window bits select raw deflate, without zlib's header and checksum, as the
        // libdeflate call above produced it.
        ASSERT_EQ(inflateInit2(&inflater, -15), Z_OK);
        std::string out(c.bytes.size() + 16, '\0');
        inflater.next_in = reinterpret_cast<Bytef*>(joined.data());
        inflater.avail_in = static_cast<uInt>(joined.size());
        inflater.next_out = reinterpret_cast<Bytef*>(out.data());
        inflater.avail_out = static_cast<uInt>(out.size());
        // Z_STREAM_END needs the final block to be reached, so a final bit left set earlier would
        // show as short output or as input left over below. These are EXPECTs so that inflateEnd
        // still runs after a failure.
        EXPECT_EQ(inflate(&inflater, Z_FINISH), Z_STREAM_END);
        out.resize(inflater.total_out);
        EXPECT_EQ(inflater.avail_in, 0u);
        inflateEnd(&inflater);
        EXPECT_TRUE(out == c.bytes);
    }
}

// Each test starts with a new archive that has one entry without data, and pieces of 8192 bytes,
// so that 100000 bytes make 13 pieces for the three workers. The fault switches are shared by the
// whole process, so they are cleared before a test and again afterwards, even when an ASSERT ended
// it early.
class LargeEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileFaults::Get().Reset();
        entry = archive.AddFile("big.bin", nullptr);
        ASSERT_NE(entry, nullptr);
        options.workers = 3;
        options.pieceSize = 8192;
    }
    void TearDown() override { FileFaults::Get().Reset(); }

    TempDir dir;
    PakArchive archive;
    PakFile* entry = nullptr;
    PakPieceOptions options;
};

TEST_F(LargeEntryTest, CompressibleDataIsStoredAsOneStreamThatEveryReaderExpands) {
    const std::string bytes = MixedBytes(100000, 3);
    WriteBytes(dir / "big.bin", bytes);
    ASSERT_EQ(StoreLargeEntry(archive, entry, dir / "big.bin", true, options), PakStreamStatus::Done);
    // Shows that the stream was kept, not the raw fallback, for which the two sizes would be
    // equal.
    EXPECT_LT(entry->GetStoredSize(), bytes.size());
    EXPECT_EQ(entry->GetUnpackedSize(), bytes.size());
    EXPECT_TRUE(ExpandWithZlib(StoredBytes(archive, entry), bytes.size()) == bytes);
    EXPECT_TRUE(ExpandedBytes(archive, entry) == bytes);

    // Saved and opened again, the entry reads back the same.
    const std::string path = (dir / "out.pak").string();
    ASSERT_TRUE(archive.Save(path.c_str(), nullptr, nullptr));
    PakArchive reopened;
    ASSERT_TRUE(reopened.Open(path.c_str()));
    const PakFile* again = reopened.FindFile("big.bin");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(ExpandedBytes(reopened, again) == bytes);

    // A second large entry, saved in place, comes back as well.
    const std::string more = MixedBytes(70000, 9);
    WriteBytes(dir / "more.bin", more);
    PakFile* second = reopened.AddFile("more.bin", nullptr);
    ASSERT_EQ(StoreLargeEntry(reopened, second, dir / "more.bin", true, options), PakStreamStatus::Done);
    PakSaveOptions inPlace;
    inPlace.inPlace = true;
    ASSERT_TRUE(reopened.Save(path.c_str(), nullptr, nullptr, inPlace));
    // Without this check a full rewrite would pass the test too, and the in-place path would go
    // untested.
    EXPECT_TRUE(reopened.WasLastSaveInPlace());
    PakArchive third;
    ASSERT_TRUE(third.Open(path.c_str()));
    ASSERT_NE(third.FindFile("more.bin"), nullptr);
    EXPECT_TRUE(ExpandedBytes(third, third.FindFile("more.bin")) == more);
    // The older entry is read again because saving in place must leave the data already in the
    // file as it was.
    EXPECT_TRUE(ExpandedBytes(third, third.FindFile("big.bin")) == bytes);
}

TEST_F(LargeEntryTest, DataThatDoesNotShrinkOrIsNotToBeCompressedIsStoredRaw) {
    struct Case {
        const char* what;
        std::string bytes;
        bool compress;
    } cases[] = {{"random", RandomBytes(50000, 4), true},
                 {"text, not compressed", MixedBytes(50000, 5), false},
                 {"empty", "", true}};
    // All cases store into the same entry, so each store also replaces the result of the one
    // before. The empty file runs with compression asked for: even an empty zlib stream has a
    // header and a checksum, so a stored size of 0 shows that raw was chosen.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(dir / "big.bin", c.bytes);
        ASSERT_EQ(StoreLargeEntry(archive, entry, dir / "big.bin", c.compress, options),
                  PakStreamStatus::Done);
        EXPECT_EQ(entry->GetStoredSize(), c.bytes.size());
        EXPECT_EQ(entry->GetUnpackedSize(), c.bytes.size());
        EXPECT_TRUE(StoredBytes(archive, entry) == c.bytes);
    }
}

TEST_F(LargeEntryTest, AFileThatChangesWhileReadIsReportedAndLeavesNothingBehind) {
    PakBufferHandle old(archive.CreateBuffer());
    ASSERT_TRUE(old->Allocate(3, true));
    // Gives the entry three bytes of earlier data, so that `before` is a real location the failed
    // stores must leave in place.
    ASSERT_TRUE(archive.SetFileData(entry, old.get()));
    const PakDataLocation before = archive.GetFileDataLocation(entry);
    const std::string bytes = MixedBytes(100000, 6);
    const std::string path = (dir / "big.bin").string();
    struct Case {
        const char* what;
        bool compress;
        std::function<void()> change;
    } cases[] = {
        {"grown", true, [&] { WriteBytes(path, bytes + "more"); }},
        {"cut short", true, [&] { ASSERT_EQ(::truncate(path.c_str(), 20000), 0); }},
        {"cut short, raw copy", false, [&] { ASSERT_EQ(::truncate(path.c_str(), 20000), 0); }},
        // The same size, told by its modification time; wait so that the clock moves on.
        {"rewritten", true,
         [&] {
             std::this_thread::sleep_for(std::chrono::milliseconds(30));
             WriteBytes(path, MixedBytes(bytes.size(), 99));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the change made by the previous case, so that each store begins with the full,
        // original file.
        WriteBytes(path, bytes);
        bool changed = false;
        // The progress callback is the way into the middle of a store. It changes the file on the
        // first call only, and returns true each time, so the result is Changed and not Cancelled.
        options.keepGoing = [&](std::uint64_t) {
            if (!changed) c.change();
            changed = true;
            return true;
        };
        EXPECT_EQ(StoreLargeEntry(archive, entry, path, c.compress, options), PakStreamStatus::Changed);
        EXPECT_EQ(archive.GetFileDataLocation(entry), before);
        // The next data goes right after the old, so nothing of the failed entry was left.
        ASSERT_TRUE(archive.SetFileData(entry, old.get()));
        // `&c - cases` is the index of the case, which needs `c` to be a reference. Every round
        // leaves three more bytes in the scratch data, so the first expects before.offset + 3 and
        // the second before.offset + 6.
        EXPECT_EQ(archive.GetFileDataLocation(entry).offset, before.offset + 3 * (&c - cases + 1));
        ASSERT_TRUE(archive.SetFileDataLocation(entry, before));
    }
}

TEST_F(LargeEntryTest, CancelAndFailuresKeepTheEntryAsItWas) {
    const std::string bytes = MixedBytes(100000, 8);
    WriteBytes(dir / "big.bin", bytes);
    const PakDataLocation before = archive.GetFileDataLocation(entry);

    // Turns false from 30000 of the 100000 bytes on, so the store is stopped after it has begun.
    // The same callback then serves the raw copy, which must stop and clean up in the same way.
    options.keepGoing = [](std::uint64_t done) { return done < 30000; };
    EXPECT_EQ(StoreLargeEntry(archive, entry, dir / "big.bin", true, options), PakStreamStatus::Cancelled);
    EXPECT_EQ(archive.GetFileDataLocation(entry), before);
    EXPECT_EQ(StoreLargeEntry(archive, entry, dir / "big.bin", false, options), PakStreamStatus::Cancelled);
    EXPECT_EQ(archive.GetFileDataLocation(entry), before);
    // Left in place, it would stop the stores below as Cancelled before their own failures could
    // show.
    options.keepGoing = nullptr;

    FileFaults::Get().Arm(FileOperation::Write, 3);
    EXPECT_EQ(StoreLargeEntry(archive, entry, dir / "big.bin", true, options), PakStreamStatus::WriteFailed);
    EXPECT_EQ(archive.GetFileDataLocation(entry), before);
    EXPECT_EQ(archive.GetLastStoreProblem().failure, PakStoreFailure::WriteFailed);
    EXPECT_FALSE(archive.GetLastStoreProblem().directory.empty());
    // Clears the write fault before the read fault is armed, so that ReadFailed can only come from
    // reading.
    FileFaults::Get().Reset();
    FileFaults::Get().Arm(FileOperation::Read, 2);
    int error = 0;
    EXPECT_EQ(StoreLargeEntry(archive, entry, dir / "big.bin", true, options, &error),
              PakStreamStatus::ReadFailed);
    EXPECT_NE(error, 0);
    EXPECT_EQ(archive.GetFileDataLocation(entry), before);
    FileFaults::Get().Reset();

    // Reset so that ENOENT cannot be a value left by the read failure.
    error = 0;
    EXPECT_EQ(StoreLargeEntry(archive, entry, dir / "missing", true, options, &error),
              PakStreamStatus::OpenFailed);
    EXPECT_EQ(error, ENOENT);
    // The pointer is deliberately used after the removal: the store has to recognise the entry as
    // no longer live and refuse it.
    archive.RemoveFile(entry);
    EXPECT_EQ(StoreLargeEntry(archive, entry, dir / "big.bin", true, options), PakStreamStatus::Refused);
    EXPECT_EQ(archive.GetLastStoreProblem().failure, PakStoreFailure::NotLive);

    // After all that, a store still works and starts where the scratch data ended before.
    PakFile* other = archive.AddFile("other.bin", nullptr);
    ASSERT_EQ(StoreLargeEntry(archive, other, dir / "big.bin", true, options), PakStreamStatus::Done);
    // No store before this one succeeded and the first entry never had data, so any bytes left by
    // a cancelled or failed store would push this offset above 0.
    EXPECT_EQ(other->GetOffset(), 0u);
    EXPECT_TRUE(ExpandedBytes(archive, other) == bytes);
}

TEST(PakScratchAppender, CompressedDataIsRefusedWhereTheKindCannotHoldIt) {
    PakArchive archive;
    ASSERT_TRUE(archive.SetKind(ArchiveKind::Nork()));
    PakFile* file = archive.AddFile("a", nullptr);
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    {
        PakScratchAppender appender(archive);
        ASSERT_TRUE(appender.Append(bytes, 4));
        // Four bytes stored with an unpacked size of 8 means compressed data, which this kind
        // cannot record. The refusal must not use up the appended bytes: the commit that follows
        // passes the true size, 4, succeeds with the same data and clears the reported problem.
        EXPECT_FALSE(appender.Commit(file, 8));
        EXPECT_EQ(archive.GetLastStoreProblem().failure, PakStoreFailure::NotHeld);
        EXPECT_TRUE(appender.Commit(file, 4));
        EXPECT_EQ(archive.GetLastStoreProblem().failure, PakStoreFailure::None);
    }
    // Checked after the appender is destroyed, so its destructor must leave committed data alone.
    EXPECT_EQ(file->GetStoredSize(), 4u);
    EXPECT_EQ(file->GetUnpackedSize(), 4u);
}

}  // namespace
