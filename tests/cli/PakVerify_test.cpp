// pak verify: sound archives pass; each kind of damage is reported with the entry's path.
#include "tests/cli/PakTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <regex>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Writes archive images to a scratch directory, runs pak verify on them and checks exit code,
// stdout and stderr. Damage is made by altering an entry before BuildArchive lays it out, by
// patching header or record fields afterwards, or by cutting bytes off. Problems are listed on
// stdout, counted on stderr and give exit code 1, while notes about shared data leave it at 0. The
// table tests write each row to the same path. Further tests cover all cut lengths, the cap on
// printed lines and a missing file.
TEST(PakVerifyTest, SoundArchivesPass) {
    TempDir dir;
    // Folder numbers count from 1, with 0 for the root, so wall.bmp lies in maps\tex. The entries
    // with no data are sound because their records claim no unpacked bytes; the gone.bin row
    // further down shows the opposite.
    const std::vector<std::string> images = {
        BuildArchive("DOCP", {}, {}).bytes,
        BuildArchive("DOCP", {"data", "maps\\tex"},
                     {{0, "readme.txt", "hello"},
                      {1, "a.txt", "12345"},
                      CompressedEntry(2, "wall.bmp", std::string(2000, 'w')),
                      {1, "empty.dat", ""}})
            .bytes,
        BuildArchive("NORK", {"a"}, {{1, "x.bin", "raw bytes"}, {0, "y.bin", ""}}).bytes,
        // Raw bytes that only start like a zlib stream are no problem in a layout without compression.
        BuildArchive("LSDP", {"a"}, {{1, "x.bin", "\x78\x9C not really"}}).bytes,
    };
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        const std::filesystem::path archive = dir / ("ok" + std::to_string(i) + ".pak");
        WriteBytes(archive, images[i]);
        const PakResult result = RunPak(dir, {"verify", archive.string()});
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        // The whole output is compared, so even a note would fail a sound archive here.
        EXPECT_EQ(result.out, archive.string() + ": no problems found\n");
        EXPECT_EQ(result.err, "");
    }
}

struct DamageCase {
    const char* label;
    // Runs inside the test's loop. Some rows capture locals of the test by reference, so a case
    // must not outlive the test that declares it.
    std::function<std::string()> build;
    // Each expected problem line in stdout, with "ARCHIVE" standing for the archive's path.
    std::vector<std::string> lines;
};

// Works on its own copy of the image, so a caller may pass image.recordOffsets from the same
// object in the same call, and the original stays usable.
std::string WithPatch(ArchiveImage image, std::size_t offset, const std::string& bytes) {
    Patch(image.bytes, offset, bytes);
    return image.bytes;
}

// Both file names have five characters, so in either record the data offset stands at the same
// distance, 10 bytes, from the record's start.
ArchiveImage TwoFolders() {
    return BuildArchive("DOCP", {"data", "maps"}, {{1, "a.txt", "12345"}, {2, "b.txt", "678"}});
}

TEST(PakVerifyTest, ReportsEveryProblemWithTheEntrysPath) {
    const std::string wall(3000, 'w');
    // Header fields are patched by position: version at 4, folder count at 8, folder table offset
    // at 12. Record fields are reached through recordOffsets, as the records' place depends on
    // what comes before them.
    const DamageCase cases[] = {
        {"shorter than a header",
         [] { return std::string("DOCP") + U32(2); },
         {"ARCHIVE: the file is 8 bytes long, too short for the 24-byte header"}},
        {"unknown tag",
         [] { return BuildArchive("ZZZZ", {}, {}).bytes; },
         {"ARCHIVE: the header's tag is not DOCP, NORK or LSDP"}},
        {"wrong version",
         [] { return WithPatch(BuildArchive("DOCP", {}, {}), 4, U32(1)); },
         {"ARCHIVE: the header's version 1 does not belong to layout DOCP (version 2)"}},
        {"folder table offset outside the file",
         [] { return WithPatch(TwoFolders(), 12, U32(5000)); },
         {"ARCHIVE: the folder table's offset 5000 lies outside the file"}},
        {"folder count too large for the file",
         [] { return WithPatch(TwoFolders(), 8, U32(0x7FFFFFFF)); },
         {"ARCHIVE: the folder table runs past the end of the file in folder record"}},
        {"file table runs past the end",
         [] {
             std::string bytes = TwoFolders().bytes;
             // The file table stands at the end of the image, so losing three bytes cuts into its
             // last record, number 2 of 2.
             bytes.resize(bytes.size() - 3);
             return bytes;
         },
         {"ARCHIVE: the file table runs past the end of the file in file record 2 of 2"}},
        {"folder number beyond the count",
         [] {
             ArchiveImage image = TwoFolders();
             // With an unknown folder number no folder can be named, so the report gives the bare
             // "b.txt" instead of maps\b.txt.
             return WithPatch(image, image.recordOffsets[1], U32(3));
         },
         {"b.txt: folder number 3 is beyond the folder count 2"}},
        {"data range beyond the file",
         [] {
             ArchiveImage image = TwoFolders();
             // offset field after folder number (4), length byte (1) and "a.txt" (5)
             return WithPatch(image, image.recordOffsets[0] + 10, U32(0xFFFFFF00));
         },
         {"data\\a.txt: data at 4294967040..4294967045 runs past the end of the file"}},
        {"compressed entry expands to a different size",
         [&] {
             RawEntry entry = CompressedEntry(1, "wall.bmp", wall);
             // The stream really expands to 3000 bytes, so 2999 is one too few. The row after it
             // claims 3001 to test the other side.
             entry.unpackedSize = 2999;
             return BuildArchive("DOCP", {"maps"}, {entry}).bytes;
         },
         {"maps\\wall.bmp: compressed data expands to more than its unpacked size 2999"}},
        {"compressed entry expands to less",
         [&] {
             RawEntry entry = CompressedEntry(0, "wall.bmp", wall);
             entry.unpackedSize = 3001;
             return BuildArchive("DOCP", {}, {entry}).bytes;
         },
         {"wall.bmp: compressed data expands to 3000 bytes, not its unpacked size 3001"}},
        {"damaged compressed entry",
         [&] {
             RawEntry entry = CompressedEntry(0, "wall.bmp", wall);
             // The claimed unpacked size stays right; only the stream loses its second half.
             entry.stored.resize(entry.stored.size() / 2);
             return BuildArchive("DOCP", {}, {entry}).bytes;
         },
         {"wall.bmp: compressed data is damaged or cut short"}},
        {"compressed entry without data",
         [] {
             // The last value is the unpacked size: the record claims 10 bytes while nothing is
             // stored.
             return BuildArchive("DOCP", {}, {{0, "gone.bin", "", 10}}).bytes;
         },
         {"gone.bin: compressed entry holds no data for its 10 unpacked bytes"}},
        {"zlib data in a NORK archive",
         [&] {
             // The data is a complete zlib stream. The sound LSDP archive above has bytes that
             // merely begin like one, and those must pass.
             return BuildArchive("NORK", {"snd"}, {{1, "hit.wav", Zlib(wall)}}).bytes;
         },
         {"snd\\hit.wav: holds zlib-compressed data, which a NORK archive cannot mark as compressed"}},
        {"zlib data in an LSDP archive",
         [&] {
             return BuildArchive("LSDP", {}, {{0, "hit.wav", Zlib(wall)}}).bytes;
         },
         {"hit.wav: holds zlib-compressed data, which a LSDP archive cannot mark as compressed"}},
        {"several problems are all reported",
         [] {
             ArchiveImage image = TwoFolders();
             // Damages both records in different fields. The first loses its folder and is
             // reported as "a.txt", while the second keeps its folder and is named in full. Only
             // the start of its range is matched.
             Patch(image.bytes, image.recordOffsets[0], U32(9));
             Patch(image.bytes, image.recordOffsets[1] + 10, U32(0xFFFFFFF0));
             return image.bytes;
         },
         {"a.txt: folder number 9 is beyond the folder count 2", "maps\\b.txt: data at 4294967280"}},
    };
    TempDir dir;
    const std::filesystem::path archive = dir / "damaged.pak";
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Built once and kept, so that the file can be compared with the same bytes after the run.
        const std::string bytes = c.build();
        WriteBytes(archive, bytes);
        const PakResult result = RunPak(dir, {"verify", archive.string()});
        EXPECT_EQ(result.exitCode, 1);
        // A copy of each line, because the placeholder is replaced in it. Only a leading "ARCHIVE"
        // counts, so entry lines stay as they are.
        for (std::string line : c.lines) {
            if (line.rfind("ARCHIVE", 0) == 0) line.replace(0, 7, archive.string());
            EXPECT_THAT(result.out, HasSubstr(line)) << result.out;
        }
        EXPECT_THAT(result.err, HasSubstr("pak: " + archive.string() + ": "));
        EXPECT_THAT(result.err, HasSubstr(" found"));
        // verify only reports; a damaged file must come out of the run unchanged.
        EXPECT_EQ(ReadBytes(archive), bytes);
    }
}

TEST(PakVerifyTest, EveryTruncationIsAProblem) {
    TempDir dir;
    // A folder, a plain entry and a compressed one, so that the cuts fall in all the parts such an
    // archive has.
    const std::string full =
        BuildArchive("DOCP", {"data"},
                     {{0, "a.txt", "12345"}, CompressedEntry(1, "z.bin", std::string(400, 'z'))})
            .bytes;
    const std::filesystem::path archive = dir / "cut.pak";
    // Starts with an empty file and stops one byte short of the whole, since the full image is
    // sound. pak runs once per length, so a larger image makes this test slower in proportion.
    for (std::size_t length = 0; length < full.size(); ++length) {
        WriteBytes(archive, full.substr(0, length));
        const PakResult result = RunPak(dir, {"verify", archive.string()});
        EXPECT_EQ(result.exitCode, 1) << "length " << length << "\n" << result.out << result.err;
    }
}

TEST(PakVerifyTest, OutputStaysBoundedWhateverTheFileHolds) {
    TempDir dir;
    // A header claiming four billion folders at offset 56, then nothing but zeros: every byte
    // reads as a folder record with an empty name.
    std::string bytes = "DOCP" + U32(2) + U32(0xFFFFFFFF) + U32(56) + U32(0) + U32(56);
    // 1 MiB in all, far too small for the claimed count, so the walk has to end at the end of the
    // file.
    bytes.resize(std::size_t{1} << 20, '\0');
    const std::filesystem::path archive = dir / "zeros.pak";
    WriteBytes(archive, bytes);
    const PakResult result = RunPak(dir, {"verify", archive.string()});
    EXPECT_EQ(result.exitCode, 1);
    // 100 problem lines and the line that counts the rest.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 101) << result.out.substr(0, 2000);
    std::smatch more;
    // An ASSERT, because the number captured here is used below. The pattern is tied to the end of
    // the output, so the count must be the last line.
    ASSERT_TRUE(
        std::regex_search(result.out, more, std::regex("\n\xE2\x80\xA6 and ([0-9]+) more problems\n$")))
        << result.out.substr(result.out.size() - std::min<std::size_t>(result.out.size(), 300));
    const std::uint64_t omitted = std::stoull(more[1]);
    // Records of one byte from offset 56 up to the end, the loader's verdict and the table's end.
    EXPECT_EQ(omitted + 100, bytes.size() - 56 + 2);
    // stderr gives the full total, not just the omitted part.
    EXPECT_EQ(result.err, "pak: " + archive.string() + ": " + std::to_string(omitted + 100) +
                              " problems found\n" + "pak: 'pak salvage " + archive.string() +
                              " -o GOOD.pak' copies out every entry that can "
                              "still be read\n");
}

// Record field positions in a DOCP image built by BuildArchive.
std::size_t OffsetField(const ArchiveImage& image, std::size_t record, std::size_t nameLength) {
    // The 5 is the folder number (4 bytes) and the name's length byte, with the name next. For "b"
    // the offset field is 6 bytes into the record, for "copy999" 12. A wrong nameLength would make
    // the patch hit other fields.
    return image.recordOffsets[record] + 5 + nameLength;
}

// Carries an exit code per row because partly overlapping data is a problem, while fully shared
// data is only worth a note.
struct OverlapCase {
    const char* label;
    std::function<std::string()> build;
    int exitCode;
    std::vector<std::string> lines;  // each expected in stdout
};

TEST(PakVerifyTest, ReportsOverlappingDataAndNotesSharedData) {
    const std::string packed = Zlib(std::string(5000, 's'));
    // Entries a and b: 10 bytes each, at 56..66 and 66..76; b's range is moved over a's.
    auto moved = [](std::uint32_t offset, std::uint32_t size) {
        ArchiveImage image = BuildArchive("DOCP", {"d"}, {{1, "a", "0123456789"}, {0, "b", "abcdefghij"}});
        // Overwrites three fields in a row: offset and both sizes. The sizes are set alike so that
        // b still counts as uncompressed and only its range is in question.
        Patch(image.bytes, OffsetField(image, 1, 1), U32(offset) + U32(size) + U32(size));
        return image.bytes;
    };
    // Ranges run up to but not including their end: 66..76 only touches 56..66 and passes, while
    // 60..70 has six bytes in common with it. Only when start and end both agree is the data taken
    // as shared; 56..71 has the same start and is still a problem.
    const OverlapCase cases[] = {
        {"partial overlap",
         [&] { return moved(60, 10); },
         1,
         {"b: data at 60..70 partly overlaps the data at 56..66 of d\\a"}},
        {"range inside another",
         [&] { return moved(58, 4); },
         1,
         {"b: data at 58..62 partly overlaps the data at 56..66 of d\\a"}},
        {"same start, longer",
         [&] { return moved(56, 15); },
         1,
         {"b: data at 56..71 partly overlaps the data at 56..66 of d\\a"}},
        {"identical range",
         [&] { return moved(56, 10); },
         0,
         {"b: note: shares its data at 56..66 with d\\a", ": no problems found"}},
        {"touching ranges", [&] { return moved(66, 10); }, 0, {": no problems found"}},
        {"shared compressed stream, one size wrong",
         [&] {
             // y is built without data and then pointed at x's stream. Just the offset and stored
             // size are patched, so its claimed size of 4999 stays and is one less than the
             // stream's 5000. Sharing a stream must not spare y that check.
             ArchiveImage image = BuildArchive("DOCP", {}, {{0, "x", packed, 5000}, {0, "y", "", 4999}});
             Patch(image.bytes, OffsetField(image, 1, 1),
                   U32(56) + U32(static_cast<std::uint32_t>(packed.size())));
             return image.bytes;
         },
         1,
         {"y: note: shares its data at 56..",
          "y: compressed data expands to more than its unpacked size 4999"}},
    };
    TempDir dir;
    const std::filesystem::path archive = dir / "overlap.pak";
    for (const OverlapCase& c : cases) {
        SCOPED_TRACE(c.label);
        WriteBytes(archive, c.build());
        const PakResult result = RunPak(dir, {"verify", archive.string()});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        for (const std::string& line : c.lines) EXPECT_THAT(result.out, HasSubstr(line));
        if (c.exitCode == 0) {
            // Accepted rows must not mention an overlap even in passing.
            EXPECT_THAT(result.out, Not(HasSubstr("overlaps")));
        }
    }
}

TEST(PakVerifyTest, ManyEntriesSharingOneStreamAreNotedWithinTheCap) {
    // The expansion-bomb shape: one small stream that a thousand records all claim.
    const std::string packed = Zlib(std::string(1 << 20, 'b'));
    // Only this entry stores the stream. Expanded separately for all 1000 records, it would come
    // to 1000 MiB.
    std::vector<RawEntry> entries = {{0, "first", packed, 1 << 20}};
    for (int i = 1; i < 1000; ++i) entries.push_back({0, "copy" + std::to_string(i), "", 1 << 20});
    ArchiveImage image = BuildArchive("DOCP", {}, entries);
    // Starts at 1 because entry 0 already points at its own data. The name's length is passed
    // along since it moves the field: copy1 has 5 characters, copy999 has 7.
    for (std::size_t i = 1; i < entries.size(); ++i)
        Patch(image.bytes, OffsetField(image, i, entries[i].name.size()),
              U32(56) + U32(static_cast<std::uint32_t>(packed.size())));
    TempDir dir;
    const std::filesystem::path archive = dir / "shared.pak";
    WriteBytes(archive, image.bytes);
    const PakResult result = RunPak(dir, {"verify", archive.string()});
    // Full sharing with matching sizes is no problem, however many records do it.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("copy1: note: shares its data at 56.."));
    // The 999 copies give a note each; 100 are printed and 899 counted.
    EXPECT_THAT(result.out, HasSubstr("\n\xE2\x80\xA6 and 899 more notes\n"));
    // 100 notes, the line that counts the rest and the verdict.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 102);
}

TEST(PakVerifyTest, MissingFileFails) {
    TempDir dir;
    const PakResult result = RunPak(dir, {"verify", (dir / "none.pak").string()});
    // The command line itself is well formed, so this is a failed run with code 1 and not a usage
    // error with 2.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("pak: cannot open " + (dir / "none.pak").string()));
}

}  // namespace
