// pak rm, rmdir, mkdir and mv: what they change, and that a refused edit changes nothing.
#include "tests/cli/PakTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// Folder "a" exists only as a path: records a\b and a\b\c have no record "a" above them.
ArchiveImage EditArchive() {
    // Entries give their folder by its place in the list, counted from 1, with 0 for the root: {2,
    // "wall.bmp"} is maps\tex\wall.bmp. The folder mapsold begins with the letters of maps but
    // does not lie below it, which shows up an edit that compares paths by prefix without regard
    // to levels. readme.txt exists both in the root and in maps.
    return BuildArchive("DOCP", {"maps", "maps\\tex", "mapsold", "a\\b", "a\\b\\c"},
                        {{0, "readme.txt", "root readme"},
                         {1, "readme.txt", "maps readme"},
                         {2, "wall.bmp", "wall"},
                         {3, "old.txt", "old"},
                         {4, "deep.txt", "deep"},
                         {5, "deeper.txt", "deeper"},
                         {1, "other.txt", "other"}});
}

// Gives each test its own archive file on disk, runs one or more edits on it through the real
// command, and lets the test read the file back. Edits within one test build on each other, since
// only SetUp writes the starting bytes.
class PakEditTest : public ::testing::Test {
protected:
    void SetUp() override { WriteBytes(m_archive, EditArchive().bytes); }

    PakResult Run(std::vector<std::string> arguments) {
        // The archive path goes right after the command, so {"rm", "x"} becomes rm, archive, x.
        // The list must therefore hold at least the command. It is taken by value, so the caller's
        // list stays as it was.
        arguments.insert(arguments.begin() + 1, m_archive.string());
        return RunPak(m_dir, arguments);
    }

    TempDir m_dir;
    // Declared after m_dir because its initialiser uses it.
    std::filesystem::path m_archive = m_dir / "edit.pak";
};

TEST_F(PakEditTest, RmRemovesTheNamedEntriesOnly) {
    // Naming readme.txt twice is no error, and OTHER.TXT finds other.txt, as case is ignored.
    const PakResult result =
        Run({"rm", "readme.txt", "maps\\OTHER.TXT", "a\\b\\c\\deeper.txt", "readme.txt"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const ArchiveListing listing = ReadListing(m_archive);
    // A bare name is the entry in the root, not the first one of that name anywhere.
    EXPECT_THAT(listing.files, UnorderedElementsAre("maps\\readme.txt", "maps\\tex\\wall.bmp",
                                                    "mapsold\\old.txt", "a\\b\\deep.txt"));
    // All five folder records stay, even a\b\c, which has just lost its only file.
    EXPECT_EQ(listing.folders.size(), 5u);
    // An entry that was kept must still read back whole after its neighbours are gone.
    EXPECT_EQ(ReadEntry(m_archive, "maps\\readme.txt"), "maps readme");
}

TEST_F(PakEditTest, RmdirRemovesTheFolderTheFoldersBelowAndTheirFiles) {
    // The name matches maps in spite of its case and takes maps\tex along, but mapsold stays.
    const PakResult result = Run({"rmdir", "MAPS"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const ArchiveListing listing = ReadListing(m_archive);
    EXPECT_THAT(listing.folders, UnorderedElementsAre("mapsold", "a\\b", "a\\b\\c"));
    EXPECT_THAT(listing.files, UnorderedElementsAre("readme.txt", "mapsold\\old.txt", "a\\b\\deep.txt",
                                                    "a\\b\\c\\deeper.txt"));
}

TEST_F(PakEditTest, RmdirOfAPathOnlyFolderRemovesWhatLiesBelowIt) {
    // The second path already lies below the first, and this overlap is accepted. No record "a" is
    // needed for the folder to be found.
    const PakResult result = Run({"rmdir", "a", "a\\b\\c"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const ArchiveListing listing = ReadListing(m_archive);
    EXPECT_THAT(listing.folders, UnorderedElementsAre("maps", "maps\\tex", "mapsold"));
    // Seven files less deep.txt and deeper.txt leave five.
    EXPECT_EQ(listing.files.size(), 5u);
}

TEST_F(PakEditTest, VerboseRmdirNamesEveryFileItRemoves) {
    // Run puts the archive before the option, so this also covers an option that follows the
    // archive path.
    const PakResult result = Run({"rmdir", "-v", "a", "maps\\tex"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> lines;
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The order of the lines is left open, but a missing, extra or repeated line fails.
    EXPECT_THAT(lines, UnorderedElementsAre("removed a\\b\\deep.txt", "removed a\\b\\c\\deeper.txt",
                                            "removed maps\\tex\\wall.bmp"));
}

TEST_F(PakEditTest, MkdirAddsOneFolderRecord) {
    // The first name adds new\deep without a record for "new" above it. The second is allowed
    // although a\b exists, because "a" has no record yet.
    for (const char* name : {"new\\deep", "a"}) {
        const PakResult result = Run({"mkdir", name});
        EXPECT_EQ(result.exitCode, 0) << name << result.err;
    }
    EXPECT_THAT(ReadListing(m_archive).folders,
                UnorderedElementsAre("maps", "maps\\tex", "mapsold", "a\\b", "a\\b\\c", "new\\deep", "a"));
}

TEST_F(PakEditTest, MvRenamesAFolderAndEveryFolderBelowIt) {
    // The target lies below a folder "levels" that has no record, and none is added for it.
    const PakResult result = Run({"mv", "maps", "levels\\m"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const ArchiveListing listing = ReadListing(m_archive);
    EXPECT_THAT(listing.folders,
                UnorderedElementsAre("levels\\m", "levels\\m\\tex", "mapsold", "a\\b", "a\\b\\c"));
    EXPECT_EQ(ReadEntry(m_archive, "levels\\m\\tex\\wall.bmp"), "wall");
    EXPECT_EQ(ReadEntry(m_archive, "levels\\m\\readme.txt"), "maps readme");
    EXPECT_EQ(ReadEntry(m_archive, "mapsold\\old.txt"), "old");
}

TEST_F(PakEditTest, MvRenamesAFile) {
    struct Case {
        const char* oldPath;
        const char* newPath;
        const char* expectedPath;
        const char* content;
    };
    // The rows run in order on one archive: the second renames the file that the first one made. A
    // bare new name keeps the file in its folder, and a folder typed as MAPS is the same folder
    // and keeps its stored spelling, maps. Changing only the case of a name does not clash with
    // the entry itself.
    const Case cases[] = {
        {"maps\\readme.txt", "intro.txt", "maps\\intro.txt", "maps readme"},
        {"maps\\intro.txt", "MAPS\\Intro2.txt", "maps\\Intro2.txt", "maps readme"},
        {"readme.txt", "README.TXT", "README.TXT", "root readme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oldPath);
        const PakResult result = Run({"mv", c.oldPath, c.newPath});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(ReadEntry(m_archive, c.expectedPath), c.content);
        // The listing is compared letter for letter, which is what shows that README.TXT was
        // really respelled.
        EXPECT_THAT(ReadListing(m_archive).files, testing::Contains(c.expectedPath));
    }
    // Still seven files, so each rename replaced the old name and did not add a copy.
    EXPECT_EQ(ReadListing(m_archive).files.size(), 7u);
}

TEST_F(PakEditTest, RefusedEditsLeaveTheArchiveAsItWas) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // Fits on its own, but "<it>\tex" would not.
    const std::string longName(253, 'n');
    // In the cases with one good and one bad path, the good one must not be carried out either.
    // The long folder name shows that folders below are checked too: 253 bytes and the four of
    // \tex make 257, over the limit of 255.
    const Case cases[] = {
        {{"rm", "readme.txt", "maps\\missing.txt"}, "maps\\missing.txt: no such entry"},
        // The bare name finds maps\wall.bmp, but the other path finds nothing.
        {{"rm", "wall.bmp", "missing.txt"}, "missing.txt: no such entry"},
        {{"rm", "\xD0\x96"}, "cannot be written in the code page"},
        {{"rmdir", "maps", "nothing"}, "nothing: no such folder"},
        {{"rmdir", ""}, "cannot be empty"},
        {{"mkdir", "MAPS"}, "the folder exists"},
        {{"mkdir", "x\\"}, "empty level"},
        {{"mkdir", "\\x"}, "empty level"},
        {{"mkdir", "x\\\\y"}, "empty level"},
        {{"mkdir", std::string(256, 'x')}, "at most 255 bytes"},
        {{"mv", "nothing", "x"}, "no such entry or folder"},
        {{"mv", "maps", "mapsold"}, "a folder of that name exists"},
        {{"mv", "a", "z"}, "has no folder record of its own"},
        {{"mv", "maps", longName}, "would exceed 255 bytes"},
        {{"mv", "maps\\readme.txt", "other.txt"}, "an entry of that name exists"},
        {{"mv", "maps\\readme.txt", "mapsold\\readme.txt"}, "not moved to another folder"},
        {{"mv", "readme.txt", "maps\\readme2.txt"}, "not moved to another folder"},
        {{"mv", "readme.txt", std::string(256, 'r')}, "at most 255 bytes"},
    };
    const std::string before = ReadBytes(m_archive);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        // Starts each case from the same bytes, so that one edit wrongly carried out does not
        // upset the cases after it.
        WriteBytes(m_archive, before);
        const PakResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_THAT(result.err, StartsWith("pak: "));
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_EQ(ReadBytes(m_archive), before);
    }
}

TEST(PakEditOpenTest, EditsOfAnUnreadableArchiveFail) {
    TempDir dir;
    WriteBytes(dir / "bad.pak", "not an archive at all, just text");
    const std::string before = ReadBytes(dir / "bad.pak");
    const std::vector<std::vector<std::string>> commands = {
        {"rm", "x"}, {"rmdir", "x"}, {"mkdir", "x"}, {"mv", "x", "y"}};
    for (const auto& command : commands) {
        std::vector<std::string> arguments = command;
        // Done by hand because this test has no fixture. The command is copied first, as the list
        // of commands is const.
        arguments.insert(arguments.begin() + 1, (dir / "bad.pak").string());
        const PakResult result = RunPak(dir, arguments);
        EXPECT_EQ(result.exitCode, 1) << command[0];
        EXPECT_THAT(result.err, StartsWith("pak: cannot open "));
        EXPECT_EQ(ReadBytes(dir / "bad.pak"), before);
    }
}

}  // namespace
