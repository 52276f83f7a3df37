// pak salvage: a damaged archive in, a well-formed one out with every entry that could be read,
// and a report of what was lost; verify points to it.
#include "tests/cli/PakTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Builds small archives in memory, damages some of them, and runs the built tool on them to check
// its exit status, its messages and the archive it writes. DamagedSource gives an intact
// three-entry image; the tests do the harm themselves, by cutting off the end or flipping bits in
// one entry's data. Results are read back through ReadListing and ReadEntry, so the output has to
// open in the engine and not merely exist. Exit status 1 stands for losses or a refusal, 2 for a
// missing output option, 0 for success.
const std::string kText(2000, 't');

// The image returned is whole. Folder numbers count from 1 and 0 means the root, so the entries
// are maps\a.ter, maps\deep\b.txt and c.bin. Their order matters: a cut at the end costs c.bin,
// the third record, and only b.txt has compressed data to damage.
ArchiveImage DamagedSource() {
    return BuildArchive("DOCP", {"maps", "maps\\deep"},
                        {{1, "a.ter", "alpha"}, CompressedEntry(2, "b.txt", kText), {0, "c.bin", "gamma"}});
}

TEST(PakSalvageTest, RecoversTheRecordsBeforeACut) {
    TempDir dir;
    const std::string bytes = DamagedSource().bytes;
    // Losing four bytes breaks the last file record but leaves the entry data and the first two
    // records whole, hence 2 of 3 below.
    WriteBytes(dir / "cut.pak", bytes.substr(0, bytes.size() - 4));
    const std::string out = (dir / "good.pak").string();

    const PakResult result = RunPak(dir, {"salvage", (dir / "cut.pak").string(), "-o", out});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("lost: the file table breaks off in record 3 of 3"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(out + ": salvaged 2 of 3 entries and 2 folders from"), std::string::npos)
        << result.out;
    EXPECT_NE(result.err.find("pak: " + (dir / "cut.pak").string() + ": 1 loss"), std::string::npos)
        << result.err;

    const ArchiveListing listing = ReadListing(out);
    ASSERT_TRUE(listing.opened);
    EXPECT_EQ(listing.kind, "DOCP");
    EXPECT_EQ(listing.files, (std::vector<std::string>{"maps\\a.ter", "maps\\deep\\b.txt"}));
    EXPECT_EQ(listing.folders, (std::vector<std::string>{"maps", "maps\\deep"}));
    EXPECT_EQ(ReadEntry(out, "maps\\a.ter"), "alpha");
    EXPECT_EQ(ReadEntry(out, "maps\\deep\\b.txt"), kText);
    // The optional equals true only for an entry that is present and stored compressed; a missing
    // entry fails here as well.
    EXPECT_EQ(IsEntryCompressed(out, "maps\\deep\\b.txt"), true);
}

TEST(PakSalvageTest, LosesNothingFromASoundArchive) {
    TempDir dir;
    WriteBytes(dir / "sound.pak", BuildArchive("NORK", {"d"}, {{1, "x", "xx"}, {0, "y", ""}}).bytes);
    const std::string out = (dir / "copy.pak").string();
    const PakResult result = RunPak(dir, {"salvage", (dir / "sound.pak").string(), "-o", out});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Comparing the whole output also rules out any "lost:" line.
    EXPECT_EQ(result.out,
              out + ": salvaged 2 of 2 entries and 1 folder from " + (dir / "sound.pak").string() + "\n");
    EXPECT_EQ(result.err, "");
    const ArchiveListing listing = ReadListing(out);
    EXPECT_EQ(listing.kind, "NORK");
    // Root entries are listed first, so y precedes d\x although x was built first.
    EXPECT_EQ(listing.files, (std::vector<std::string>{"y", "d\\x"}));
    EXPECT_EQ(ReadEntry(out, "d\\x"), "xx");
}

TEST(PakSalvageTest, NamesEachLostEntry) {
    TempDir dir;
    ArchiveImage image = DamagedSource();
    // The compressed entry's stream is damaged; the others stay.
    const std::size_t streamAt = 56 + 5 + 10;
    // XOR with a non-zero value changes the byte whatever the compressor produced, and the image
    // keeps its length. The 5 in the offset is the length of "alpha", the data stored ahead of
    // this stream.
    image.bytes[streamAt] = static_cast<char>(image.bytes[streamAt] ^ 0x3C);
    WriteBytes(dir / "bad.pak", image.bytes);
    const std::string out = (dir / "good.pak").string();
    const PakResult result = RunPak(dir, {"salvage", (dir / "bad.pak").string(), "-o", out});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("lost: maps\\deep\\b.txt: file record 2: its compressed data"),
              std::string::npos)
        << result.out;
    // c.bin comes after the damaged entry and still survives, so one unreadable entry must not end
    // the run.
    EXPECT_EQ(ReadListing(out).files, (std::vector<std::string>{"c.bin", "maps\\a.ter"}));
}

TEST(PakSalvageTest, RefusesWithoutWriting) {
    TempDir dir;
    WriteBytes(dir / "src.pak", DamagedSource().bytes);
    WriteBytes(dir / "taken.pak", "keep me");
    WriteBytes(dir / "text.pak", "this holds no archive header at all");
    const struct {
        const char* label;
        std::vector<std::string> arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {"an existing output",
         {"salvage", (dir / "src.pak").string(), "-o", (dir / "taken.pak").string()},
         1,
         "already exists (--force replaces it)"},
        {"no archive header",
         {"salvage", (dir / "text.pak").string(), "-o", (dir / "new.pak").string()},
         1,
         "no known layout"},
        {"a missing source",
         {"salvage", (dir / "none.pak").string(), "-o", (dir / "new.pak").string()},
         1,
         "cannot open"},
        {"no output", {"salvage", (dir / "src.pak").string()}, 2, "--output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const PakResult result = RunPak(dir, c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        // With position 0, rfind can match only at the start, which makes this a prefix check.
        EXPECT_EQ(result.err.rfind("pak: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    EXPECT_EQ(ReadBytes(dir / "taken.pak"), "keep me");
    // Two of the failing cases name this output, and neither may leave a file there.
    EXPECT_FALSE(std::filesystem::exists(dir / "new.pak"));

    // --force replaces it even when it is write-protected, as create's does.
    std::filesystem::permissions(dir / "taken.pak", std::filesystem::perms::owner_read);
    const PakResult forced =
        RunPak(dir, {"salvage", "--force", (dir / "src.pak").string(), "-o", (dir / "taken.pak").string()});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(ReadListing(dir / "taken.pak").files.size(), 3u);
}

TEST(PakSalvageTest, VerifySuggestsSalvageOnlyWhenDamaged) {
    TempDir dir;
    const std::string bytes = DamagedSource().bytes;
    WriteBytes(dir / "cut.pak", bytes.substr(0, bytes.size() - 4));
    WriteBytes(dir / "sound.pak", bytes);
    const PakResult damaged = RunPak(dir, {"verify", (dir / "cut.pak").string()});
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_NE(damaged.err.find("pak salvage " + (dir / "cut.pak").string() + " -o "), std::string::npos)
        << damaged.err;
    const PakResult sound = RunPak(dir, {"verify", (dir / "sound.pak").string()});
    EXPECT_EQ(sound.exitCode, 0);
    EXPECT_EQ(sound.err.find("salvage"), std::string::npos);
}

}  // namespace
