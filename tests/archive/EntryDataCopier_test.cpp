// Copying entry data piece by piece into a new file: the bytes land where they would with one
// file-to-file copy per piece, whatever order the pieces come in.
#include "archive/EntryDataCopier.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// A range of one source file. The destination is not stored, because the test places each piece
// directly behind the one before.
struct Piece {
    int source;  // 0 or 1
    std::uint64_t from;
    std::uint64_t count;
};

// A fixed seed gives the same bytes on each run. The two sources use different seeds, so bytes
// taken from the wrong file or offset show up in the comparison.
std::string Pattern(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

TEST(EntryDataCopier, PiecesInAnyOrderLandBackToBack) {
    TempDir dir;
    const std::string sources[2] = {Pattern(3 * 1024 * 1024 + 77, 1), Pattern(700 * 1024, 2)};
    WriteBytes(dir / "a", sources[0]);
    WriteBytes(dir / "b", sources[1]);
    const FileHandle handles[2] = {OpenForReading(dir / "a"), OpenForReading(dir / "b")};
    ASSERT_TRUE(handles[0].IsOpen() && handles[1].IsOpen());

    std::mt19937 random(3);
    const auto shuffled = [&](std::uint64_t largest, int count) {
        std::vector<Piece> pieces;
        for (int i = 0; i < count; ++i) {
            const int source = static_cast<int>(random() % 2);
            const std::uint64_t size = sources[source].size();
            // Lengths run from 1 to `largest`, which must stay below the smaller source's 700 KiB
            // or the subtraction on the next line would wrap.
            const std::uint64_t length = 1 + random() % largest;
            // The range ends at least one byte before the end of the source, so these random
            // pieces never reach the last byte; the final case covers it.
            const std::uint64_t from = random() % (size - length);
            pieces.push_back({source, from, length});
        }
        return pieces;
    };
    // In the back-to-back case the second piece ends at 10 + 262134 = 262144, exactly 256 KiB, and
    // the next two continue from there, at 262144 and 262149. The source is long enough for all
    // four.
    const struct {
        const char* name;
        std::vector<Piece> pieces;
    } cases[] = {
        {"tiny pieces in random places", shuffled(16, 20000)},
        {"pieces across window borders and some too large to gather", shuffled(300 * 1024, 60)},
        {"more than the gather buffer holds", shuffled(60 * 1024, 400)},
        {"back to back, one source", {{0, 0, 10}, {0, 10, 262134}, {0, 262144, 5}, {0, 262149, 2800000}}},
        {"the last byte of each source", {{0, sources[0].size() - 1, 1}, {1, sources[1].size() - 1, 1}}},
    };
    for (const auto& c : cases) {
        std::filesystem::path made;
        const FileHandle out = CreateUniqueFile(dir.path(), "out", made);
        ASSERT_TRUE(out.IsOpen());
        // Four bytes written beforehand show that the copier writes at the positions it is given
        // and leaves what lies before them alone.
        ASSERT_TRUE(out.WriteAt("head", 4, 0));
        EntryDataCopier copier(out);
        std::string expected = "head";
        std::uint64_t position = 4;
        for (const Piece& piece : c.pieces) {
            ASSERT_TRUE(copier.Copy(handles[piece.source], piece.from, piece.count, position)) << c.name;
            expected += sources[piece.source].substr(piece.from, piece.count);
            position += piece.count;
        }
        // Small pieces may still be waiting in the gather buffer, so the file is complete only
        // after the flush.
        ASSERT_TRUE(copier.Flush()) << c.name;
        // Written right behind the last piece, so bytes that the copier put too far along would
        // remain after it and make the file longer than expected.
        ASSERT_TRUE(out.WriteAt("tail", 4, position)) << c.name;
        EXPECT_TRUE(ReadBytes(made) == expected + "tail") << c.name;
    }
}

TEST(EntryDataCopier, ASourceThatEndsEarlyIsAFailure) {
    TempDir dir;
    WriteBytes(dir / "short", "only twenty bytes...");
    const FileHandle source = OpenForReading(dir / "short");
    std::filesystem::path made;
    const FileHandle out = CreateUniqueFile(dir.path(), "out", made);
    // The source has 20 bytes. From 15 only 5 of the 10 wanted are left, 20 is exactly the end,
    // and 1 MiB lies far beyond it.
    for (const std::uint64_t from : {std::uint64_t{15}, std::uint64_t{20}, std::uint64_t{1} << 20}) {
        EntryDataCopier copier(out);
        // Reaching the end of a file sets no errno, so the EIO expected below has to come from the
        // copier itself.
        errno = 0;
        EXPECT_FALSE(copier.Copy(source, from, 10, 0)) << from;
        EXPECT_EQ(errno, EIO) << from;
    }
    // One byte over the gathering limit sends the piece down the direct path, which has to notice
    // the short source as well.
    EntryDataCopier copier(out);
    EXPECT_FALSE(copier.Copy(source, 0, EntryDataCopier::kLargestGathered + 1, 0));
}

}  // namespace
