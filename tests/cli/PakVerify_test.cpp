// pak verify: sound archives pass; each kind of damage is reported with the entry's path.
#include "tests/cli/PakTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <functional>

namespace {

using ::testing::HasSubstr;

TEST(PakVerifyTest, SoundArchivesPass) {
    TempDir dir;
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
        EXPECT_EQ(result.out, archive.string() + ": no problems found\n");
        EXPECT_EQ(result.err, "");
    }
}

struct DamageCase {
    const char* label;
    std::function<std::string()> build;
    // Each expected problem line in stdout, with "ARCHIVE" standing for the archive's path.
    std::vector<std::string> lines;
};

std::string WithPatch(ArchiveImage image, std::size_t offset, const std::string& bytes) {
    Patch(image.bytes, offset, bytes);
    return image.bytes;
}

ArchiveImage TwoFolders() {
    return BuildArchive("DOCP", {"data", "maps"}, {{1, "a.txt", "12345"}, {2, "b.txt", "678"}});
}

TEST(PakVerifyTest, ReportsEveryProblemWithTheEntrysPath) {
    const std::string wall(3000, 'w');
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
             bytes.resize(bytes.size() - 3);
             return bytes;
         },
         {"ARCHIVE: the file table runs past the end of the file in file record 2 of 2"}},
        {"folder number beyond the count",
         [] {
             ArchiveImage image = TwoFolders();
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
             entry.stored.resize(entry.stored.size() / 2);
             return BuildArchive("DOCP", {}, {entry}).bytes;
         },
         {"wall.bmp: compressed data is damaged or cut short"}},
        {"compressed entry without data",
         [] {
             return BuildArchive("DOCP", {}, {{0, "gone.bin", "", 10}}).bytes;
         },
         {"gone.bin: compressed entry holds no data for its 10 unpacked bytes"}},
        {"zlib data in a NORK archive",
         [&] {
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
        const std::string bytes = c.build();
        WriteBytes(archive, bytes);
        const PakResult result = RunPak(dir, {"verify", archive.string()});
        EXPECT_EQ(result.exitCode, 1);
        for (std::string line : c.lines) {
            if (line.rfind("ARCHIVE", 0) == 0) line.replace(0, 7, archive.string());
            EXPECT_THAT(result.out, HasSubstr(line)) << result.out;
        }
        EXPECT_THAT(result.err, HasSubstr("pak: " + archive.string() + ": "));
        EXPECT_THAT(result.err, HasSubstr(" found"));
        EXPECT_EQ(ReadBytes(archive), bytes);
    }
}

TEST(PakVerifyTest, EveryTruncationIsAProblem) {
    TempDir dir;
    const std::string full =
        BuildArchive("DOCP", {"data"},
                     {{0, "a.txt", "12345"}, CompressedEntry(1, "z.bin", std::string(400, 'z'))})
            .bytes;
    const std::filesystem::path archive = dir / "cut.pak";
    for (std::size_t length = 0; length < full.size(); ++length) {
        WriteBytes(archive, full.substr(0, length));
        const PakResult result = RunPak(dir, {"verify", archive.string()});
        EXPECT_EQ(result.exitCode, 1) << "length " << length << "\n" << result.out << result.err;
    }
}

TEST(PakVerifyTest, MissingFileFails) {
    TempDir dir;
    const PakResult result = RunPak(dir, {"verify", (dir / "none.pak").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("pak: cannot open " + (dir / "none.pak").string()));
}

}  // namespace
