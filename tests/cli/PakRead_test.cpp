// pak list, info, cat and repack run on archives built from bytes.
#include "tests/cli/PakTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs pak on archives built byte by byte and compares its exit code, output, messages and the
// files left on disk with what is expected. The fixture writes a fresh, unsorted sample before
// each of its tests, and the repack tests hold the result against a sorted twin, so a change to
// one image has to be made in the other too. The sizes and totals in the listing and info tests
// are worked out from the same sample. The other tests build small archives of their own, for the
// other layouts and for damaged or refused input.
const std::string kWallRaw(1000, 'x');

// Table order differs from the sorted order a save writes, so the tests can tell them apart.
ArchiveImage SampleArchive() {
    // An entry's first field counts the folders from 1, with 0 for the root, so wall.bmp with 2
    // lies in maps\tex. The names hold single windows-1252 bytes: 0xE9 is é and 0xFC is ü.
    // Unpacked, the entries come to 5 + 5 + 1000 + 4 + 0 = 1014 bytes.
    return BuildArchive("DOCP", {"data", "maps\\tex", "caf\xE9"},
                        {{0, "readme.txt", "hello"},
                         {1, "a.txt", "12345"},
                         CompressedEntry(2, "wall.bmp", kWallRaw),
                         {3, "men\xFC.txt", "menu"},
                         {1, "empty.dat", ""}});
}

// The same archive as the saver writes it: folders by name, root files first, then by folder.
ArchiveImage SampleArchiveSorted() {
    // Sorting the folders renumbers them, so the entries' folder fields change as well: data goes
    // from 1 to 2, maps\tex from 2 to 3 and the accented folder from 3 to 1.
    return BuildArchive("DOCP", {"caf\xE9", "data", "maps\\tex"},
                        {{0, "readme.txt", "hello"},
                         {1, "men\xFC.txt", "menu"},
                         {2, "a.txt", "12345"},
                         {2, "empty.dat", ""},
                         CompressedEntry(3, "wall.bmp", kWallRaw)});
}

class PakReadTest : public ::testing::Test {
protected:
    void SetUp() override { WriteBytes(m_archive, SampleArchive().bytes); }

    // Must stay declared before m_archive, whose initializer uses it: members are initialized in
    // the order of their declaration.
    TempDir m_dir;
    std::filesystem::path m_archive = m_dir / "sample.pak";
};

TEST_F(PakReadTest, ListShowsEntriesInTableOrderWithUtf8Names) {
    const PakResult result = RunPak(m_dir, {"list", m_archive.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The stored backslashes come out as slashes and the one-byte accented letters as two UTF-8
    // bytes each, 0xE9 as C3 A9. A sorted listing would put the accented folder before data and
    // fail here.
    EXPECT_EQ(result.out,
              "readme.txt\n"
              "data/a.txt\n"
              "maps/tex/wall.bmp\n"
              "caf\xC3\xA9/men\xC3\xBC.txt\n"
              "data/empty.dat\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(PakReadTest, ListLongAddsSizesSpaceSavedAndTotals) {
    const PakResult result = RunPak(m_dir, {"list", "--long", m_archive.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Measured here rather than written as a number, so the expectation follows whatever size the
    // compression gives.
    const std::size_t wallStored = Zlib(kWallRaw).size();
    // The Ratio column shows the space saved, as the desktop's list does.
    const int wallSaved = 100 - static_cast<int>((wallStored * 100 + 500) / 1000);
    const std::size_t storedTotal = 5 + 5 + wallStored + 4;
    // Adding half the divisor, 507 of 1014, rounds the stored share to the nearest percent before
    // it is taken from 100. With 45 bytes stored, (4500 + 507) / 1014 gives 4, so 96 % is saved.
    const int totalSaved = 100 - static_cast<int>((storedTotal * 100 + 507) / 1014);
    char wallLine[128];
    // The widths have to match the literal rows below: 12, 12 and 5 columns, then two blanks and
    // the name.
    std::snprintf(wallLine, sizeof wallLine, "%12zu %12s %5s  maps/tex/wall.bmp\n", wallStored, "1000",
                  (std::to_string(wallSaved) + " %").c_str());
    char totalLine[128];
    std::snprintf(totalLine, sizeof totalLine, "%12zu %12s %5s  5 entries\n", storedTotal, "1014",
                  (std::to_string(totalSaved) + " %").c_str());
    EXPECT_EQ(result.out,
              "      Stored     Unpacked Ratio  Name\n"
              "------------ ------------ -----  ----\n"
              "           5            5   0 %  readme.txt\n"
              "           5            5   0 %  data/a.txt\n" +
                  std::string(wallLine) +
                  "           4            4   0 %  caf\xC3\xA9/men\xC3\xBC.txt\n"
                  "           0            0   0 %  data/empty.dat\n"
                  "------------ ------------ -----  ----\n" +
                  totalLine);
}

TEST_F(PakReadTest, ListJsonGivesTheSameEntries) {
    const PakResult plain = RunPak(m_dir, {"list", "--json", m_archive.string()});
    // Stops the test here on failure, since parsing output that is not JSON would throw and hide
    // pak's own message.
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // The stored path, and the path as the plain listing shows it.
    EXPECT_EQ(nlohmann::json::parse(plain.out), nlohmann::json::parse(R"([
        {"path": "readme.txt", "slashPath": "readme.txt"},
        {"path": "data\\a.txt", "slashPath": "data/a.txt"},
        {"path": "maps\\tex\\wall.bmp", "slashPath": "maps/tex/wall.bmp"},
        {"path": "caf\u00e9\\men\u00fc.txt", "slashPath": "caf\u00e9/men\u00fc.txt"},
        {"path": "data\\empty.dat", "slashPath": "data/empty.dat"}])"));

    const PakResult sized = RunPak(m_dir, {"list", "--json", "--long", m_archive.string()});
    ASSERT_EQ(sized.exitCode, 0) << sized.err;
    const nlohmann::json entries = nlohmann::json::parse(sized.out);
    // The entries are picked by position below, so their number has to be certain first.
    ASSERT_EQ(entries.size(), 5u);
    // Here ratio is the stored size as a percentage of the unpacked size and saved is the rest: 5
    // of 5 bytes gives 100 and 0.
    EXPECT_EQ(entries[1],
              nlohmann::json::parse(
                  R"({"path": "data\\a.txt", "slashPath": "data/a.txt", "storedSize": 5, "unpackedSize": 5,
                "ratio": 100, "saved": 0})"));
    EXPECT_EQ(entries[2]["storedSize"], Zlib(kWallRaw).size());
    EXPECT_EQ(entries[2]["unpackedSize"], 1000);
    // The empty entry has no unpacked bytes to divide by, so JSON gives null where the long
    // listing prints 0 %.
    EXPECT_TRUE(entries[4]["ratio"].is_null());
    EXPECT_TRUE(entries[4]["saved"].is_null());
}

TEST_F(PakReadTest, ListHonoursTheCodePageOption) {
    // The option stands before the command. It changes only how the stored bytes are read as
    // letters; the archive is the same one as in the tests above.
    const PakResult result = RunPak(m_dir, {"--code-page", "CP437", "list", m_archive.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // 0xE9 is Θ and 0xFC is ⁿ in CP437.
    EXPECT_THAT(result.out, HasSubstr("caf\xCE\x98/men\xE2\x81\xBF.txt\n"));
}

TEST_F(PakReadTest, InfoGivesLayoutCountsAndTotals) {
    const PakResult result = RunPak(m_dir, {"info", m_archive.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::size_t stored = 5 + 5 + Zlib(kWallRaw).size() + 4;
    // The root is not counted as a folder, though readme.txt lies there. Only wall.bmp is
    // compressed, and the empty entry still counts as a file.
    EXPECT_EQ(result.out,
              "Layout:             DOCP\n"
              "Version:            2\n"
              "Folders:            3\n"
              "Files:              5\n"
              "Stored bytes:       " +
                  std::to_string(stored) +
                  "\n"
                  "Unpacked bytes:     1014\n"
                  "Compressed entries: 1\n"
                  "Unreferenced bytes: 0\n");
}

TEST(PakInfoTest, OtherLayouts) {
    TempDir dir;
    struct Case {
        const char* tag;
        const char* version;
    };
    for (const Case c : {Case{"NORK", "1"}, Case{"LSDP", "1"}}) {
        // The 300 bytes are stored as they are, so the stored and unpacked totals agree and no
        // entry counts as compressed.
        WriteBytes(dir / "a.pak", BuildArchive(c.tag, {"f"}, {{1, "x.bin", std::string(300, 'q')}}).bytes);
        const PakResult result = RunPak(dir, {"info", (dir / "a.pak").string()});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(result.out, StartsWith(std::string("Layout:             ") + c.tag +
                                           "\nVersion:            " + c.version +
                                           "\nFolders:            1\nFiles:              1\n"));
        EXPECT_THAT(result.out,
                    HasSubstr("Stored bytes:       300\nUnpacked bytes:     300\nCompressed entries: 0\n"));
    }
}

TEST_F(PakReadTest, CatWritesExpandedBytesOfTheEntryFound) {
    struct Case {
        std::string path;
        std::string expected;
    };
    // Covers the ways a path finds its entry: exact, in other letter case, by bare name, in the
    // root, and typed in UTF-8 for a name stored in windows-1252. The wall.bmp row also proves
    // that the data is expanded, since its stored form differs.
    const Case cases[] = {
        {"data\\a.txt", "12345"},
        {"DATA\\A.TXT", "12345"},
        {"a.txt", "12345"},  // without a folder part every folder is searched
        {"readme.txt", "hello"},
        {"maps\\tex\\wall.bmp", kWallRaw},
        {"caf\xC3\xA9\\men\xC3\xBC.txt", "menu"},
        {"data\\empty.dat", ""},  // an empty entry prints nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const PakResult result = RunPak(m_dir, {"cat", m_archive.string(), c.path});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, c.expected);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(PakReadTest, CatFailsWithAReason) {
    struct Case {
        std::string path;
        std::string message;
    };
    // The last path holds a Cyrillic letter that windows-1252 lacks, so the complaint is about the
    // name itself and not about a missing entry.
    const Case cases[] = {
        {"data\\missing.txt", "no such entry"},
        {"nowhere\\a.txt", "no such entry"},
        {"\xD0\x96.txt", "cannot be written in the code page windows-1252"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const PakResult result = RunPak(m_dir, {"cat", m_archive.string(), c.path});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_THAT(result.err, StartsWith("pak: "));
        EXPECT_THAT(result.err, HasSubstr(c.message));
    }
}

TEST(PakCatTest, DamagedCompressedEntryFails) {
    TempDir dir;
    std::string damaged = Zlib(std::string(500, 'z'));
    damaged[damaged.size() / 2] ^= 0x55;
    // A zlib stream starts with a two-byte header, so this hits the first byte of the compressed
    // data and leaves the header valid.
    damaged[2] ^= 0x7F;
    // The last field is the unpacked size the entry claims, which the error message has to repeat.
    WriteBytes(dir / "a.pak", BuildArchive("DOCP", {}, {{0, "bad.bin", damaged, 500}}).bytes);
    const PakResult result = RunPak(dir, {"cat", (dir / "a.pak").string(), "bad.bin"});
    EXPECT_EQ(result.exitCode, 1);
    // No part of the entry may reach standard output before the damage is noticed.
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err,
                HasSubstr("bad.bin: the entry's data is damaged: it cannot be expanded to the 500 bytes"));
}

TEST(PakOpenTest, EveryReadingCommandRefusesWhatIsNotAnArchive) {
    TempDir dir;
    // Tag and version are right for this layout, but the file ends right after the next number.
    WriteBytes(dir / "short.pak", "DOCP" + U32(2) + U32(0));
    WriteBytes(dir / "tag.pak", BuildArchive("ABCD", {}, {}).bytes);
    std::string wrongVersion = BuildArchive("NORK", {}, {}).bytes;
    // The version follows the four-byte tag. NORK archives have version 1, so 2 is a version that
    // does not belong to this tag.
    Patch(wrongVersion, 4, U32(2));
    WriteBytes(dir / "version.pak", wrongVersion);
    // The first word is the command and the rest follows the archive, so {"cat", "x"} runs as cat,
    // archive, x.
    const std::vector<std::vector<std::string>> commands = {{"list"}, {"info"}, {"cat", "x"}, {"repack"}};
    // The file missing.pak is not written above on purpose: it stands for an archive that does not
    // exist.
    for (const char* name : {"missing.pak", "short.pak", "tag.pak", "version.pak"}) {
        const std::filesystem::path archive = dir / name;
        const std::string before = ReadBytes(archive);
        for (const auto& command : commands) {
            std::vector<std::string> arguments{command[0], archive.string()};
            arguments.insert(arguments.end(), command.begin() + 1, command.end());
            SCOPED_TRACE(std::string(name) + " " + command[0]);
            const PakResult result = RunPak(dir, arguments);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_THAT(result.err, StartsWith("pak: cannot open " + archive.string() + ": "));
            EXPECT_EQ(ReadBytes(archive), before);
        }
    }
    // Even repack, which writes its archive, must not leave a new file behind under the missing
    // name.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.pak"));
}

TEST_F(PakReadTest, RepackInPlaceWritesTheSortedLayout) {
    const PakResult result = RunPak(m_dir, {"repack", m_archive.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    // Compares whole files, so the order, the folder numbers and the unchanged bytes of the
    // compressed entry are checked at once.
    EXPECT_EQ(ReadBytes(m_archive), SampleArchiveSorted().bytes);
}

TEST_F(PakReadTest, RepackToAnotherFileLeavesTheOriginal) {
    const std::filesystem::path out = m_dir / "out.pak";
    const PakResult result = RunPak(m_dir, {"repack", m_archive.string(), "-o", out.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // With -o the source keeps its unsorted bytes and only the new file is sorted.
    EXPECT_EQ(ReadBytes(m_archive), SampleArchive().bytes);
    EXPECT_EQ(ReadBytes(out), SampleArchiveSorted().bytes);
}

TEST(PakRepackTest, KeepsTheLayoutOfEachKind) {
    TempDir dir;
    for (const char* tag : {"NORK", "LSDP"}) {
        SCOPED_TRACE(tag);
        // The folders are given as b, a. After sorting, y.bin moves from folder 2 to 1 and z.bin
        // from 1 to 2, and the entries change places.
        WriteBytes(dir / "a.pak",
                   BuildArchive(tag, {"b", "a"}, {{1, "z.bin", "zz"}, {2, "y.bin", "yyy"}}).bytes);
        const PakResult result = RunPak(dir, {"repack", (dir / "a.pak").string()});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(ReadBytes(dir / "a.pak"),
                  BuildArchive(tag, {"a", "b"}, {{1, "y.bin", "yyy"}, {2, "z.bin", "zz"}}).bytes);
    }
}

TEST_F(PakReadTest, RepackThatCannotSaveFailsAndChangesNothing) {
    // The parent directory does not exist and pak is not to make it, so the save has to fail.
    const std::filesystem::path out = m_dir / "no-such-dir" / "out.pak";
    const PakResult result = RunPak(m_dir, {"repack", m_archive.string(), "-o", out.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, StartsWith("pak: cannot save " + out.string() + ": "));
    EXPECT_EQ(ReadBytes(m_archive), SampleArchive().bytes);
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
