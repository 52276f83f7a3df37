// Entries expanded piece by piece: the same bytes as a whole expansion, and every way a stream
// or its record can be wrong told apart.
#include "archive/EntryStream.h"

#include "archive/PakArchive.h"
#include "tests/ArchiveImageBuilder.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace {

// More than two pieces of bytes that do not repeat, and of bytes that shrink a thousandfold.
std::string Noise(std::size_t size) {
    // The seed is fixed, so each call starts the same sequence: a given size gives the same bytes
    // on every run, and a failing case can be repeated.
    std::mt19937 random(3);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// One archive with a single entry and the outcome expected from streaming it. Cases that give no
// fourth value in `entry` expect their stored bytes back unchanged; the others store one thing and
// claim an expanded size for it.
struct StreamCase {
    const char* label;
    RawEntry entry;
    EntryStreamResult result;
    std::string expanded;  // what the sink receives when the result is Done
};

TEST(EntryStream, GivesTheExpandedBytesOrSaysWhatIsWrong) {
    // Two full pieces and 123 bytes over cannot arrive in fewer than three calls of the sink, and
    // the last piece has to be a partial one.
    const std::string noise = Noise(kEntryStreamPiece * 2 + 123);
    const std::string zeros(kEntryStreamPiece * 5 + 7, '\0');
    // The packed form is tiny beside the zeros it expands to, so the limit on a piece has to hold
    // for the expanded bytes, not only for the stored ones.
    const std::string packed = Zlib(zeros, 6);
    // The two wrong claims are off by a single byte, in either direction, and both must count as
    // damage. An entry with no bytes that claims none is Done, while one with no bytes that claims
    // 100 is Unreadable, not Damaged.
    const StreamCase cases[] = {
        {"raw, several pieces", {0, "raw.bin", noise}, EntryStreamResult::Done, noise},
        {"compressed, several pieces",
         {0, "zeros.bin", packed, static_cast<std::int64_t>(zeros.size())},
         EntryStreamResult::Done,
         zeros},
        {"empty", {0, "empty.bin", ""}, EntryStreamResult::Done, ""},
        {"claims more than it expands to",
         {0, "short.bin", packed, static_cast<std::int64_t>(zeros.size() + 1)},
         EntryStreamResult::Damaged,
         ""},
        {"claims less",
         {0, "long.bin", packed, static_cast<std::int64_t>(zeros.size() - 1)},
         EntryStreamResult::Damaged,
         ""},
        {"stream cut short",
         {0, "cut.bin", packed.substr(0, packed.size() / 2), static_cast<std::int64_t>(zeros.size())},
         EntryStreamResult::Damaged,
         ""},
        {"not zlib", {0, "garbage.bin", "\x78\x9C garbage", 100}, EntryStreamResult::Damaged, ""},
        {"claims bytes it does not store", {0, "none.bin", "", 100}, EntryStreamResult::Unreadable, ""},
    };
    TempDir dir;
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.label);
        const auto path = dir / "one.pak";
        WriteBytes(path, BuildArchive("DOCP", {}, {c.entry}).bytes);
        PakArchive archive;
        ASSERT_TRUE(archive.Open(path.c_str()));
        std::string received;
        std::size_t largestPiece = 0;
        const EntryStreamResult result =
            StreamEntryData(archive, archive.GetFirstFile(), [&](const void* data, std::size_t count) {
                // Pieces are joined in the order they arrive, so a piece missing, repeated or out
                // of order shows in the comparison below.
                received.append(static_cast<const char*>(data), count);
                largestPiece = std::max(largestPiece, count);
                return true;
            });
        EXPECT_EQ(result, c.result);
        // Damage may come to light only after good pieces have reached the sink, so what a failed
        // stream delivered is not compared. The comparison sits inside EXPECT_TRUE so that a
        // mismatch prints the size received rather than all the bytes.
        if (c.result == EntryStreamResult::Done) {
            EXPECT_TRUE(received == c.expanded) << received.size();
        }
        EXPECT_LE(largestPiece, kEntryStreamPiece);
    }
}

TEST(EntryStream, ASinkThatRefusesStopsTheStream) {
    TempDir dir;
    const auto path = dir / "one.pak";
    // Three pieces of raw data would need at least three calls, so a count of one proves that the
    // refusal ended the stream.
    WriteBytes(path, BuildArchive("DOCP", {}, {{0, "raw.bin", Noise(kEntryStreamPiece * 3)}}).bytes);
    PakArchive archive;
    ASSERT_TRUE(archive.Open(path.c_str()));
    int calls = 0;
    EXPECT_EQ(StreamEntryData(archive, archive.GetFirstFile(),
                              [&](const void*, std::size_t) {
                                  ++calls;
                                  return false;
                              }),
              EntryStreamResult::Stopped);
    EXPECT_EQ(calls, 1);
}

}  // namespace
