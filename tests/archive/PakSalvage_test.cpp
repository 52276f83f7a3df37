// The tolerant reader behind salvage: from damaged images it keeps every record and every
// entry's data that can still be read and checked, and says what it gave up.
#include "archive/PakSalvage.h"
#include "archive/PakBuffer.h"
#include "archive/PakVerifier.h"
#include "tests/TestSupport.h"
#include "tests/archive/ArchiveImages.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

// Five repeats, 58 bytes, so that zlib has something to shrink and c.txt is stored compressed.
const std::string kText = "salvage me, salvage me, salvage me, salvage me, salvage me";

// "DOCP": one\a.bin "AAAA", two\x\b.bin "BB", and c.txt in the root stored compressed.
ArchiveImage GoodImage(const std::vector<std::string>& folders = {"one", "two\\x"}) {
    // Folder numbers in the records count from 1, and 0 stands for the root. Only c.txt is given
    // an unpacked size of its own, which marks it as compressed.
    return BuildArchive(ArchiveKind::Docp(), folders,
                        {{1, "a.bin", "AAAA"},
                         {2, "b.bin", "BB"},
                         {0, "c.txt", Zlib(kText), static_cast<std::int64_t>(kText.size())}});
}

std::string WithU32(std::string image, std::size_t at, std::uint32_t value) {
    // Works on its own copy, so the good image can be damaged afresh for each case. `at` must
    // leave four bytes before the end, or the image would grow.
    image.replace(at, 4, U32(value));
    return image;
}

// What a salvage of `image` keeps: "path=bytes" for every entry whose data reads back (expanded),
// and every loss as "path: reason".
struct Outcome {
    bool opened = false;
    std::string error;
    std::vector<std::string> folders;
    std::vector<std::string> entries;
    std::vector<std::string> losses;
    // Compares the error text and the order of all the lists too, so two outcomes are equal only
    // if the salvages reported the same things in the same order.
    bool operator==(const Outcome&) const = default;
};

// From a file, or with `fromBytes` from the image in memory.
Outcome Salvage(const std::string& image, bool fromBytes = false) {
    TempDir dir;
    WriteBytes(dir / "damaged.pak", image);
    PakSalvage salvage;
    Outcome outcome;
    outcome.opened =
        fromBytes ? salvage.OpenBytes(image.data(), image.size()) : salvage.Open(dir / "damaged.pak");
    outcome.error = salvage.GetError();
    // A refused image has only its error to report; folders, entries and losses stay empty.
    if (!outcome.opened) return outcome;
    for (const SalvagedFolder& folder : salvage.GetFolders()) outcome.folders.push_back(folder.name);
    // Losses found while reading the tables go in first, and the loop below adds those found in
    // the data. The tests match losses by index, so this order matters.
    for (const SalvageLoss& loss : salvage.GetLosses())
        outcome.losses.push_back(loss.entryPath + ": " + loss.reason);
    for (const SalvagedEntry& entry : salvage.GetEntries()) {
        const std::string path = entry.folder.empty() ? entry.name : entry.folder + "\\" + entry.name;
        PakBuffer buffer;
        std::string reason;
        if (!salvage.ReadEntry(entry, buffer, reason)) {
            outcome.losses.push_back(path + ": " + reason);
            continue;
        }
        // Data that ReadEntry accepts but that does not expand is turned into a loss, with wording
        // no case expects. A salvage that keeps broken data therefore fails the test.
        if (!buffer.IsEmpty() && !buffer.Uncompress()) {
            outcome.losses.push_back(path + ": kept although it does not expand");
            continue;
        }
        outcome.entries.push_back(
            path + "=" + std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize()));
    }
    return outcome;
}

struct SalvageCase {
    const char* what;
    std::string image;
    std::vector<std::string> folders;
    std::vector<std::string> entries;
    // One piece of each loss's text, in order.
    std::vector<std::string> losses;
};

TEST(PakSalvage, KeepsWhatCanBeReadAndNamesWhatIsLost) {
    const ArchiveImage good = GoodImage();
    const std::string& bytes = good.bytes;
    const std::string a = "one\\a.bin=AAAA";
    const std::string b = "two\\x\\b.bin=BB";
    const std::string c = "c.txt=" + kText;
    // The data starts at 56, and a.bin and b.bin take 4 + 2 bytes of it before c.txt.
    const std::size_t cData = 56 + 6;
    std::string flipped = bytes;
    // The first two bytes of c.txt's data are the zlib header, so the fifth lies beyond it. XOR
    // with a value other than zero is certain to change the byte.
    flipped[cData + 4] = static_cast<char>(flipped[cData + 4] ^ 0x55);
    std::string zeroInName = bytes;
    // A file record begins with a 4-byte folder number and a length byte, so + 5 is the first
    // letter of the name.
    zeroInName[good.recordOffsets[1] + 5] = '\0';

    // Offsets 4, 8 and 20 in the header are the version, the folder count and the file table's
    // offset. In a file record, 4 + 6 skips the folder number, the length byte and a five-letter
    // name; 8 more skips two 4-byte fields and reaches the unpacked size. A case names every loss
    // it expects, and an entry that is lost must be absent from its entries.
    const SalvageCase cases[] = {
        {"an intact archive", bytes, {"one", "two\\x"}, {a, b, c}, {}},
        {"the file table cut in its last record",
         bytes.substr(0, bytes.size() - 3),
         {"one", "two\\x"},
         {a, b},
         {"breaks off in record 3 of 3"}},
        {"cut inside the folder table",
         bytes.substr(0, good.folderTableOffset + 6),
         {"one"},
         {},
         {"folder table breaks off in record 2 of 2", "file table's offset"}},
        {"a folder number beyond the count",
         WithU32(bytes, good.recordOffsets[1], 7),
         {"one", "two\\x"},
         {a, c},
         {"b.bin: file record 2: its folder number 7 is beyond the folder count 2"}},
        {"a data range past the end",
         WithU32(bytes, good.recordOffsets[0] + 4 + 6, 1u << 30),
         {"one", "two\\x"},
         {b, c},
         {"one\\a.bin: file record 1: its data at"}},
        {"damaged compressed data", flipped, {"one", "two\\x"}, {a, b}, {"c.txt: its compressed data"}},
        {"a compressed size that expands short",
         WithU32(bytes, good.recordOffsets[2] + 4 + 6 + 8, static_cast<std::uint32_t>(kText.size() + 1)),
         {"one", "two\\x"},
         {a, b},
         {"c.txt: its compressed data expands to"}},
        {"a zero byte in a file name", zeroInName, {"one", "two\\x"}, {a, c}, {"its name holds a zero byte"}},
        {"an empty folder name",
         GoodImage({"", "two\\x"}).bytes,
         {"two\\x"},
         {b, c},
         {"folder record 1 is unusable: its name is empty",
          "a.bin: file record 1: its folder record 1 is lost"}},
        {"a folder count that reaches into the file table",
         WithU32(bytes, 8, 5),
         {"one", "two\\x"},
         {a, b, c},
         {"folder table breaks off in record 3 of 5"}},
        {"the file table's offset beyond the end",
         WithU32(bytes, 20, 1u << 30),
         {"one", "two\\x"},
         {},
         {"all 3 entries are lost"}},
        {"four billion folders over nothing but zeros",
         [] {
             // The header claims 4294967295 folders, but only zeros follow. From 56 to the end at
             // 1048576 there are 1048520 of them, and each reads as a record with an empty name,
             // so the table breaks off in record 1048521. All of it must come back as two losses,
             // not a million.
             std::string zeros = HeaderBytes("DOCP", 2, 0xFFFFFFFFu, 56, 0, 56);
             zeros.resize(std::size_t{1} << 20, '\0');
             return zeros;
         }(),
         {},
         {},
         {"folder records 1 to 1048520 cannot be used; the table looks damaged from there (the first: "
          "folder record 1 is unusable: its name is empty)",
          "the folder table breaks off in record 1048521 of 4294967295"}},
        {"a version that does not fit the layout", WithU32(bytes, 4, 1), {"one", "two\\x"}, {a, b, c}, {}},
    };
    for (const SalvageCase& test : cases) {
        SCOPED_TRACE(test.what);
        const Outcome outcome = Salvage(test.image);
        ASSERT_TRUE(outcome.opened) << outcome.error;
        EXPECT_EQ(outcome.folders, test.folders);
        EXPECT_EQ(outcome.entries, test.entries);
        // An ASSERT, because the loop below indexes both lists by the expected count.
        ASSERT_EQ(outcome.losses.size(), test.losses.size()) << ::testing::PrintToString(outcome.losses);
        for (std::size_t i = 0; i < test.losses.size(); ++i)
            EXPECT_NE(outcome.losses[i].find(test.losses[i]), std::string::npos) << outcome.losses[i];
    }
}

TEST(PakSalvage, ReportsATableOutOfStepAsOneDamagedStretch) {
    std::vector<RawEntry> files;
    // The names run from file-100.txt to file-119.txt, all equally long, so that a genuine entry
    // can be told by its shape further down.
    for (int i = 0; i < 20; ++i) files.push_back({0, "file-" + std::to_string(100 + i) + ".txt", "data"});
    ArchiveImage image = BuildArchive(ArchiveKind::Nork(), {}, files);
    // Record 3's name length byte says 1: every record after it is read out of step.
    image.bytes[image.recordOffsets[2] + 4] = 1;
    const Outcome outcome = Salvage(image.bytes);
    ASSERT_TRUE(outcome.opened);
    // The records before the damage come back; where the reading falls into step again (here at
    // the last record) the genuine records after it do too, and nothing made of noise.
    ASSERT_GE(outcome.entries.size(), 2u);
    EXPECT_EQ(outcome.entries[0], "file-100.txt=data");
    EXPECT_EQ(outcome.entries[1], "file-101.txt=data");
    for (std::size_t i = 2; i < outcome.entries.size(); ++i) {
        const std::string& entry = outcome.entries[i];
        // A genuine line is 12 characters of name plus "=data", 17 in all, and what follows
        // "file-1" and two more characters is fixed. Which records return after the damage is left
        // open; that they are genuine is not.
        EXPECT_TRUE(entry.size() == 17 && entry.rfind("file-1", 0) == 0 && entry.substr(8) == ".txt=data")
            << entry;
    }
    ASSERT_FALSE(outcome.losses.empty());
    EXPECT_LE(outcome.losses.size(), 2u) << ::testing::PrintToString(outcome.losses);
    // The damage begins at record 3, the one whose length byte was changed, and the records after
    // it are gathered into a range instead of being reported one by one.
    EXPECT_NE(outcome.losses[0].find("file records 3 to "), std::string::npos) << outcome.losses[0];
    EXPECT_NE(outcome.losses[0].find("the table looks damaged from there"), std::string::npos);
}

// The fuzz targets read from memory: what they learn must hold for the file as well, for the
// salvage reader and for the verifier.
TEST(PakSalvage, BytesInMemoryAreReadAsTheSameFileIs) {
    // A whole image, one cut short, one with a header field at its largest value, one with an
    // unknown tag and an empty one, so that refusals are compared as well as successes.
    const std::string good = GoodImage().bytes;
    const std::string images[] = {good, good.substr(0, good.size() - 5), WithU32(good, 16, 0xFFFFFFFFu),
                                  "NOPE" + good.substr(4), ""};
    TempDir dir;
    for (const std::string& image : images) {
        EXPECT_TRUE(Salvage(image, true) == Salvage(image)) << image.size();

        WriteBytes(dir / "verified.pak", image);
        // Both verifiers get the same last argument, so a difference can only come from where the
        // bytes are read.
        const PakVerifyReport fromFile = PakVerifier(dir / "verified.pak", 8).Run();
        const PakVerifyReport fromBytes = PakVerifier::ForBytes(image.data(), image.size(), 8).Run();
        EXPECT_EQ(fromBytes.opened, fromFile.opened) << image.size();
        EXPECT_EQ(fromBytes.problemCount, fromFile.problemCount) << image.size();
        EXPECT_EQ(fromBytes.noteCount, fromFile.noteCount) << image.size();
        std::vector<std::string> fileTexts, byteTexts;
        for (const PakFinding& finding : fromFile.findings) fileTexts.push_back(finding.description);
        for (const PakFinding& finding : fromBytes.findings) byteTexts.push_back(finding.description);
        EXPECT_EQ(byteTexts, fileTexts) << image.size();
    }
    // Guards the comparisons above, which would also hold if both ways of reading refused
    // everything.
    EXPECT_TRUE(Salvage(good, true).opened);
}

TEST(PakSalvage, NotesAVersionThatDoesNotFit) {
    TempDir dir;
    // Overwrites the version at offset 4 and leaves the rest intact. The archive must still open,
    // with the mismatch given as a note and not as a loss.
    WriteBytes(dir / "v.pak", WithU32(GoodImage().bytes, 4, 7));
    PakSalvage salvage;
    ASSERT_TRUE(salvage.Open(dir / "v.pak"));
    ASSERT_EQ(salvage.GetNotes().size(), 1u);
    EXPECT_NE(salvage.GetNotes()[0].find("version 7"), std::string::npos);
}

TEST(PakSalvage, RefusesWhatHoldsNoArchiveHeader) {
    const struct {
        const char* what;
        std::string image;
        const char* reason;
    } cases[] = {
        {"shorter than a header", GoodImage().bytes.substr(0, 20), "shorter than an archive header"},
        {"an unknown tag", "ZZZZ" + GoodImage().bytes.substr(4), "no known layout"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // Goes through the file reader; the test above holds reading from memory to the same
        // outcome, error text included.
        const Outcome outcome = Salvage(test.image);
        EXPECT_FALSE(outcome.opened);
        EXPECT_NE(outcome.error.find(test.reason), std::string::npos) << outcome.error;
    }
    PakSalvage salvage;
    // A path that cannot be opened must be told apart from a file that opens but holds no archive.
    EXPECT_FALSE(salvage.Open("/no/such/dir/x.pak"));
    EXPECT_NE(salvage.GetError().find("cannot open"), std::string::npos);
}

TEST(PakSalvage, ReadsLayoutsWithoutUnpackedSizes) {
    for (const ArchiveKind kind : {ArchiveKind::Nork(), ArchiveKind::Lsdp()}) {
        SCOPED_TRACE(kind.ToString());
        const ArchiveImage image = BuildArchive(kind, {"d"}, {{1, "x", "xyz"}, {0, "y", "1234"}});
        // The file table ends the image, so losing two bytes breaks its last record. The data of
        // "y" is still there, but without a whole record it cannot be found, and only "x" comes
        // back.
        const Outcome outcome = Salvage(image.bytes.substr(0, image.bytes.size() - 2));
        ASSERT_TRUE(outcome.opened);
        EXPECT_EQ(outcome.entries, (std::vector<std::string>{"d\\x=xyz"}));
        ASSERT_EQ(outcome.losses.size(), 1u);
        EXPECT_NE(outcome.losses[0].find("breaks off in record 2 of 2"), std::string::npos);
    }
}

}  // namespace
