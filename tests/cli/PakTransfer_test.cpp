// pak extract, create and add: entries to disk and disk trees into archives.
#include "tests/cli/PakTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// Ten thousand equal bytes shrink a great deal under zlib, so whether an entry made from them is
// compressed depends on the level and kind chosen, not on the data. The count-and-character
// constructor is needed because a literal would end at its first null.
const std::string kZeros(10000, '\0');

// Every regular file below `root`, as relative paths.
std::vector<std::string> ListDiskFiles(const fs::path& root) {
    std::vector<std::string> files;
    // A root that does not exist gives an empty list, where the iterator would throw. Tests that
    // expect nothing to be written can then ask about a target directory that pak may not have
    // made.
    if (!fs::exists(root)) return files;
    // The order of a directory walk is unspecified, so callers compare the result without regard
    // to order. Directories are left out of the list, which means an empty directory goes
    // unnoticed.
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file()) files.push_back(fs::relative(item.path(), root).string());
    return files;
}

// Gives each test its own source tree and the path of an archive that does not exist yet. Tests of
// "add" write an archive there themselves; tests of "create" can rely on the path being free.
class PakImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBytes(m_dir / "src" / "readme.txt", "hello");
        WriteBytes(m_dir / "src" / "zeros.bin", kZeros);
        WriteBytes(m_dir / "src" / "maps" / "m.txt", "m");
        WriteBytes(m_dir / "src" / "maps" / "sub" / "s.txt", "s");
        // One dot name is a directory with a file in it and the other a plain file, so leaving
        // them out is checked for a whole subtree as well as for a single file.
        WriteBytes(m_dir / "src" / ".svn" / "entries", "x");
        WriteBytes(m_dir / "src" / ".hidden", "h");
    }

    // Without an argument the path ends in "/", because joining an empty path adds the separator.
    // pak then imports the contents of "src" and its entries do not begin with "src\".
    std::string Src(const std::string& relative = "") const { return (m_dir / "src" / relative).string(); }

    // Must stay declared before m_archive, whose initializer uses it: members are initialized in
    // the order of their declaration.
    TempDir m_dir;
    fs::path m_archive = m_dir / "new.pak";
};

TEST_F(PakImportTest, CreateImportsADirectoryTreeAsNestedFolders) {
    // The source has no trailing "/", so the directory itself becomes the top folder and the names
    // below begin with "src\".
    const PakResult result = RunPak(m_dir, {"create", m_archive.string(), (m_dir / "src").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    const ArchiveListing listing = ReadListing(m_archive);
    EXPECT_EQ(listing.kind, "DOCP");
    // Names beginning with "." inside a directory are left out.
    EXPECT_THAT(listing.folders, UnorderedElementsAre("src", "src\\maps", "src\\maps\\sub"));
    EXPECT_THAT(listing.files, UnorderedElementsAre("src\\readme.txt", "src\\zeros.bin", "src\\maps\\m.txt",
                                                    "src\\maps\\sub\\s.txt"));
    EXPECT_EQ(ReadEntry(m_archive, "src\\maps\\sub\\s.txt"), "s");
    EXPECT_EQ(ReadEntry(m_archive, "src\\zeros.bin"), kZeros);
    // The default level compresses what shrinks.
    EXPECT_EQ(IsEntryCompressed(m_archive, "src\\zeros.bin"), true);
}

TEST_F(PakImportTest, CreateOptionsShapeTheArchive) {
    // The options are passed before the sources. zerosCompressed is compared just for entries
    // whose name holds "zeros.bin", so it has no effect in the LSDP row, which imports no such
    // file.
    struct Case {
        const char* label;
        std::vector<std::string> options;
        std::vector<std::string> sources;
        const char* kind;
        std::vector<std::string> files;
        bool zerosCompressed;
    };
    // Without recursion a named directory still gives the files directly in it: "src/maps" yields
    // maps\m.txt but not maps\sub\s.txt. The expected names join the --into folder, the source's
    // own name and the path below it, as in data\in + maps + m.txt.
    const Case cases[] = {
        {"no recursion", {"--no-recursive"}, {"src"}, "DOCP", {"src\\readme.txt", "src\\zeros.bin"}, true},
        {"level 0 stores as is",
         {"--level", "0", "--no-recursive"},
         {"src"},
         "DOCP",
         {"src\\readme.txt", "src\\zeros.bin"},
         false},
        {"NORK never compresses",
         {"--kind", "NORK", "--level", "9", "--no-recursive"},
         {"src"},
         "NORK",
         {"src\\readme.txt", "src\\zeros.bin"},
         false},
        {"LSDP", {"--kind", "LSDP"}, {"src/maps"}, "LSDP", {"maps\\m.txt", "maps\\sub\\s.txt"}, false},
        {"into a folder",
         {"--into", "data\\in", "--no-recursive"},
         {"src/maps", "src/zeros.bin"},
         "DOCP",
         {"data\\in\\maps\\m.txt", "data\\in\\zeros.bin"},
         true},
        // A source named directly is imported whatever its name; a trailing "/" imports the
        // directory's contents rather than the directory.
        {"direct sources",
         {},
         {"src/.hidden", "src/zeros.bin", "src/maps/sub/"},
         "DOCP",
         {".hidden", "zeros.bin", "s.txt"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each row starts without an archive, since create refuses a path that exists unless it is
        // forced.
        fs::remove(m_archive);
        std::vector<std::string> arguments{"create", m_archive.string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        for (const std::string& source : c.sources) arguments.push_back(source);
        // The sources in the table are relative, so pak has to run in the temporary directory to
        // find them. The archive is named by its full path.
        const PakResult result = RunPak(m_dir, arguments, m_dir.path());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const ArchiveListing listing = ReadListing(m_archive);
        EXPECT_EQ(listing.kind, c.kind);
        EXPECT_THAT(listing.files, testing::UnorderedElementsAreArray(c.files));
        for (const std::string& file : c.files) {
            if (file.find("zeros.bin") != std::string::npos) {
                // The left side is an optional, so a missing entry fails the comparison even where
                // false is expected.
                EXPECT_EQ(IsEntryCompressed(m_archive, file), c.zerosCompressed);
            }
        }
    }
}

TEST_F(PakImportTest, CreateRefusesAnExistingFileUnlessForced) {
    // The old content is no archive at all, so the refusal has to come from the file's existence
    // and not from what is in it. Forced, create starts afresh: the listing below holds the one
    // new entry.
    WriteBytes(m_archive, "precious");
    const PakResult refused = RunPak(m_dir, {"create", m_archive.string(), Src("readme.txt")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err, HasSubstr("already exists"));
    EXPECT_EQ(ReadBytes(m_archive), "precious");

    const PakResult forced = RunPak(m_dir, {"create", "--force", m_archive.string(), Src("readme.txt")});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_THAT(ReadListing(m_archive).files, UnorderedElementsAre("readme.txt"));
}

TEST_F(PakImportTest, MissingSourceFailsBeforeAnythingIsWritten) {
    // The good source stands before the missing one. A run that looked at its sources one by one
    // while writing would already have made the archive by the time it reached the second.
    const PakResult created = RunPak(m_dir, {"create", m_archive.string(), Src("readme.txt"), Src("gone")});
    EXPECT_EQ(created.exitCode, 1);
    EXPECT_THAT(created.err, StartsWith("pak: " + Src("gone") + ": "));
    EXPECT_FALSE(fs::exists(m_archive));

    // The same check for an archive that exists: comparing the whole file byte for byte also
    // catches a save that merely rearranged it.
    WriteBytes(m_archive, BuildArchive("DOCP", {}, {{0, "a", "a"}}).bytes);
    const std::string before = ReadBytes(m_archive);
    const PakResult added = RunPak(m_dir, {"add", m_archive.string(), Src("readme.txt"), Src("gone")});
    EXPECT_EQ(added.exitCode, 1);
    EXPECT_THAT(added.err, HasSubstr(Src("gone")));
    EXPECT_EQ(ReadBytes(m_archive), before);
}

TEST_F(PakImportTest, AddMatchesExistingNamesIgnoringCase) {
    // The archive has its names in upper case and the disk in lower case, so a match that
    // respected case would add a second readme.txt and a second maps folder. MAPS is there without
    // entries, to be found later by --into.
    WriteBytes(m_archive, BuildArchive("DOCP", {"MAPS"}, {{0, "README.TXT", "old"}}).bytes);

    // Leaving an existing entry alone counts as success: the exit code is 0 and the notice on
    // standard error is the one sign of it, which -q removes in the next run.
    const PakResult kept = RunPak(m_dir, {"add", m_archive.string(), Src("readme.txt")});
    EXPECT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_THAT(kept.err, HasSubstr("1 file already in the archive was left as it was"));
    EXPECT_EQ(ReadEntry(m_archive, "README.TXT"), "old");

    const PakResult quiet = RunPak(m_dir, {"add", "-q", m_archive.string(), Src("readme.txt")});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");

    const PakResult replaced = RunPak(m_dir, {"add", "--replace", m_archive.string(), Src("readme.txt")});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(ReadEntry(m_archive, "README.TXT"), "hello");

    const PakResult into = RunPak(m_dir, {"add", "--into", "maps", m_archive.string(), Src("maps")});
    EXPECT_EQ(into.exitCode, 0) << into.err;
    const ArchiveListing listing = ReadListing(m_archive);
    // Entries and folders that were matched keep the archive's spelling, even after --replace,
    // while new ones take the disk's. So --into maps gives MAPS\maps\m.txt, with the old folder in
    // capitals and the imported one in small letters.
    EXPECT_THAT(listing.files,
                UnorderedElementsAre("README.TXT", "MAPS\\maps\\m.txt", "MAPS\\maps\\sub\\s.txt"));
    EXPECT_THAT(listing.folders, UnorderedElementsAre("MAPS", "MAPS\\maps", "MAPS\\maps\\sub"));
}

TEST_F(PakImportTest, AFailedItemStopsTheRunUnlessKeepGoing) {
    // Larger than an entry can hold (sparse, so it takes no room).
    WriteBytes(m_dir / "src" / "maps" / "huge.dat", "");
    // 2^32 + 1 is 4294967297 bytes, one more than the 4 GiB named in the message below. The shift
    // is done in uintmax_t because a 32-bit int cannot be shifted by 32.
    std::filesystem::resize_file(m_dir / "src" / "maps" / "huge.dat", (std::uintmax_t{1} << 32) + 1);
    // The two bytes are UTF-8 for the Cyrillic letter U+0416, which windows-1252 lacks. A hex
    // escape takes in as many hex digits as follow it; the "." ends this one, where a letter from
    // a to f would become part of it.
    WriteBytes(m_dir / "src" / "maps" / "\xD0\x96.txt", "not in windows-1252");
    WriteBytes(m_archive, BuildArchive("DOCP", {}, {{0, "keep.txt", "keep"}}).bytes);
    const std::string before = ReadBytes(m_archive);

    const PakResult stopped = RunPak(m_dir, {"add", m_archive.string(), Src("maps")});
    EXPECT_EQ(stopped.exitCode, 1);
    // Two files under maps cannot be imported, and which of them the run meets first is left open.
    // The check therefore asks for their common directory and not for a file name.
    EXPECT_THAT(stopped.err, HasSubstr(Src("maps/")));
    EXPECT_THAT(stopped.err, HasSubstr("nothing was saved"));
    EXPECT_EQ(ReadBytes(m_archive), before);

    const PakResult kept = RunPak(m_dir, {"add", "--keep-going", m_archive.string(), Src("maps")});
    // Going on past failures does not hide them: the archive is saved with what could be read, yet
    // the run still ends with 1 so that a script notices.
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_THAT(kept.err, HasSubstr("pak: skipped " + Src("maps/huge.dat") +
                                    ": cannot read it (an entry holds at most 4 GiB)"));
    EXPECT_THAT(kept.err,
                HasSubstr("pak: skipped " + Src("maps/\xD0\x96.txt") +
                          ": the file's name cannot be written in the code page windows-1252 (choose "
                          "another with --code-page or the environment variable PAK_CODE_PAGE)"));
    EXPECT_EQ(ReadEntry(m_archive, "maps\\m.txt"), "m");
    EXPECT_EQ(ReadEntry(m_archive, "maps\\sub\\s.txt"), "s");
    EXPECT_EQ(ReadEntry(m_archive, "keep.txt"), "keep");
    EXPECT_THAT(ReadListing(m_archive).files, Not(Contains("maps\\huge.dat")));
}

TEST_F(PakImportTest, TwoSourcesOfOneEntryAreBothNamedAndTheFirstKept) {
    WriteBytes(m_dir / "a" / "readme.txt", "from a");
    WriteBytes(m_dir / "b" / "readme.txt", "from b");
    const std::string a = (m_dir / "a" / "readme.txt").string();
    const std::string b = (m_dir / "b" / "readme.txt").string();
    // Both paths end in readme.txt and carry no folder, so they ask for the same entry. Without
    // --replace the clash is a failure, though the archive is still written with the first file.
    const PakResult created = RunPak(m_dir, {"create", m_archive.string(), a, b});
    EXPECT_EQ(created.exitCode, 1);
    EXPECT_THAT(created.err, HasSubstr("pak: skipped " + b + ": gives the entry readme.txt that " + a +
                                       " gave already; the first was kept (--replace keeps the later)"));
    EXPECT_EQ(ReadEntry(m_archive, "readme.txt"), "from a");

    // The archive already holds "from a", so two replacements are at work: the archive's entry
    // gives way to the sources, and then b takes the place of a. Asked for in this way, the clash
    // is no failure.
    const PakResult replaced = RunPak(m_dir, {"add", "--replace", m_archive.string(), a, b});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_THAT(replaced.err, HasSubstr("pak: " + b + " replaced " + a +
                                        ": both give the entry readme.txt (--replace keeps the later)"));
    EXPECT_EQ(ReadEntry(m_archive, "readme.txt"), "from b");

    // Standard input after a disk file of the same entry, as two disk files.
    const PakResult piped =
        RunPak(m_dir, {"add", "--replace", m_archive.string(), a, "-", "--as", "readme.txt"}, {}, 0, "piped");
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_THAT(piped.err,
                HasSubstr("pak: standard input replaced " + a + ": both give the entry readme.txt"));
    EXPECT_EQ(ReadEntry(m_archive, "readme.txt"), "piped");

    // Names that differ only in case: the same one is kept on every run, whatever the disk's order.
    WriteBytes(m_dir / "cased" / "readme.txt", "lower");
    // Needs a file system that tells case apart, or this write would replace the file above. The
    // one kept is the first in byte order, as "R" is 82 and "r" is 114.
    WriteBytes(m_dir / "cased" / "README.TXT", "upper");
    const fs::path cased = m_dir / "cased.pak";
    const PakResult caseRun = RunPak(m_dir, {"create", cased.string(), (m_dir / "cased/").string()});
    EXPECT_EQ(caseRun.exitCode, 1);
    EXPECT_THAT(caseRun.err, HasSubstr((m_dir / "cased" / "readme.txt").string() + ": gives the entry"));
    EXPECT_THAT(ReadListing(cased).files, ElementsAre("README.TXT"));
    EXPECT_EQ(ReadEntry(cased, "README.TXT"), "upper");
}

TEST_F(PakImportTest, LinksAndSpecialFilesInSourcesAreNamedAndTheRestImported) {
    WriteBytes(m_dir / "home" / "secret.txt", "private");
    fs::create_directory_symlink(m_dir / "home", m_dir / "src" / "planted");
    // Unlike "planted", this link leads to a directory inside the source tree. It is followed
    // without -L, and its files appear a second time under the link's own name.
    fs::create_directory_symlink(m_dir / "src" / "maps", m_dir / "src" / "maps-alias");
    fs::create_symlink(m_dir / "src" / "gone", m_dir / "src" / "dangling.txt");
    ASSERT_EQ(::mkfifo((m_dir / "src" / "pipe").c_str(), 0600), 0);

    const PakResult result = RunPak(m_dir, {"create", m_archive.string(), (m_dir / "src").string()});
    EXPECT_EQ(result.exitCode, 1);
    // pak names the resolved target of the link, so the expected text is resolved too; the
    // temporary directory may itself be reached through a link.
    EXPECT_THAT(result.err, HasSubstr("pak: skipped " + Src("planted") + ": a link to " +
                                      fs::canonical(m_dir / "home").string() +
                                      ", outside the source directory, was not followed (-L follows it)"));
    EXPECT_THAT(result.err,
                HasSubstr("pak: skipped " + Src("dangling.txt") + ": a symbolic link that leads to nothing"));
    EXPECT_THAT(result.err,
                HasSubstr("pak: skipped " + Src("pipe") + ": cannot read it: not a regular file"));
    // The run failed with 1 and still saved an archive: the skipped items cost nothing but
    // themselves.
    const std::vector<std::string> files = ReadListing(m_archive).files;
    EXPECT_THAT(files, Contains("src\\maps-alias\\sub\\s.txt"));
    EXPECT_THAT(files, Contains("src\\readme.txt"));
    EXPECT_THAT(files, Not(Contains("src\\planted\\secret.txt")));

    // The first run left an archive, hence --force. Src() ends in "/", which is why the entry
    // checked below is planted\secret.txt without "src\" before it.
    const PakResult followed = RunPak(m_dir, {"create", "--force", "-L", m_archive.string(), Src()});
    EXPECT_EQ(followed.exitCode, 1);  // the pipe and the dangling link still
    EXPECT_EQ(ReadEntry(m_archive, "planted\\secret.txt"), "private");
}

TEST_F(PakImportTest, ProgressGoesToATerminalUnlessQuiet) {
    for (int i = 0; i < 20; ++i)
        WriteBytes(m_dir / "many" / ("f" + std::to_string(i) + ".bin"), std::string(100, 'q'));
    // No column count is given, so the pseudo-terminal reports no size and pak has to draw its bar
    // without knowing the width.
    const PakResult shown =
        RunPakOnTerminal(m_dir, {"create", m_archive.string(), (m_dir / "many").string()});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.out, "");
    EXPECT_THAT(shown.err, HasSubstr("Importing ["));
    EXPECT_THAT(shown.err, HasSubstr("Saving archive ["));
    EXPECT_THAT(shown.err, HasSubstr("100%"));
    // The bar is erased when the work is done.
    EXPECT_THAT(shown.err, testing::EndsWith("\r\033[K"));

    const PakResult quiet =
        RunPakOnTerminal(m_dir, {"create", "--force", "-q", m_archive.string(), (m_dir / "many").string()});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    // Shows that -q silenced the messages and not the work: the forced run still saved the 20
    // files.
    EXPECT_EQ(ReadListing(m_archive).files.size(), 20u);
}

// Table order: root file, maps (with a compressed entry below), an entry without data.
ArchiveImage ExportArchiveImage() {
    // An entry's first number counts the folders from 1, with 0 for the root: 2 is maps\tex and 4
    // is sounds. The tests compare the archive on disk with a second call, so the image must come
    // out the same each time.
    return BuildArchive("DOCP", {"maps", "maps\\tex", "mapsold", "sounds"},
                        {{0, "readme.txt", "root"},
                         {1, "a.TXT", "a"},
                         CompressedEntry(2, "wall.bmp", kZeros),
                         {3, "old.txt", "old"},
                         {4, "hit.wav", "wav"},
                         {4, "nothing.txt", ""}});
}

// Gives each test a small archive to extract. Neither directory of the target path exists at the
// start, so pak has to make both, and a test that needs something in the way puts it there first.
class PakExtractTest : public ::testing::Test {
protected:
    void SetUp() override { WriteBytes(m_archive, ExportArchiveImage().bytes); }

    PakResult Extract(std::vector<std::string> arguments) {
        // The fixed part goes in front of what the test passes: {"maps\\tex", "--flat"} runs as
        // extract, the archive, -C, the target, maps\tex, --flat. The vector is taken by value so
        // that the insertion leaves the caller's table alone.
        arguments.insert(arguments.begin(), {"extract", m_archive.string(), "-C", m_out.string()});
        return RunPak(m_dir, arguments);
    }

    TempDir m_dir;
    fs::path m_archive = m_dir / "x.pak";
    fs::path m_out = m_dir / "out" / "deeper";
};

TEST_F(PakExtractTest, SelectsAndPlacesEntries) {
    struct Case {
        const char* label;
        std::vector<std::string> options;
        std::vector<std::string> files;
    };
    // Selections ignore case in both directions: "MAPS" finds the folder maps, and the type "txt"
    // finds a.TXT.
    const Case cases[] = {
        {"whole archive",
         {},
         {"readme.txt", "maps/a.TXT", "maps/tex/wall.bmp", "mapsold/old.txt", "sounds/hit.wav",
          "sounds/nothing.txt"}},
        {"flat", {"--flat"}, {"readme.txt", "a.TXT", "wall.bmp", "old.txt", "hit.wav", "nothing.txt"}},
        // A folder takes the folders below it, not "mapsold", which only begins with its name.
        {"folder", {"MAPS"}, {"maps/a.TXT", "maps/tex/wall.bmp"}},
        {"folder below", {"maps\\tex", "--flat"}, {"wall.bmp"}},
        {"type", {"--type", "txt"}, {"readme.txt", "maps/a.TXT", "mapsold/old.txt", "sounds/nothing.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Files left by the row before would be counted in this row's listing, and extract would
        // leave them alone rather than write them again.
        fs::remove_all(m_dir / "out");
        const PakResult result = Extract(c.options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(ListDiskFiles(m_out), testing::UnorderedElementsAreArray(c.files));
    }
    // Extracting must not change the archive, whatever the options of the rows above.
    EXPECT_EQ(ReadBytes(m_archive), ExportArchiveImage().bytes);
}

TEST_F(PakExtractTest, WritesExpandedBytesAndEmptyEntriesAsEmptyFiles) {
    const PakResult result = Extract({});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadBytes(m_out / "maps" / "tex" / "wall.bmp"), kZeros);
    EXPECT_EQ(ReadBytes(m_out / "sounds" / "hit.wav"), "wav");
    EXPECT_TRUE(fs::is_regular_file(m_out / "sounds" / "nothing.txt"));
    EXPECT_EQ(ReadBytes(m_out / "sounds" / "nothing.txt"), "");
}

TEST_F(PakExtractTest, OverwritesOnlyWhenAsked) {
    WriteBytes(m_out / "readme.txt", "mine");
    // The other entries are still written and the run succeeds; an existing file is a notice here,
    // not a failure.
    const PakResult kept = Extract({"--flat"});
    EXPECT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_EQ(ReadBytes(m_out / "readme.txt"), "mine");
    EXPECT_THAT(kept.err,
                HasSubstr("pak: 1 file already existed and was left alone; use --overwrite to replace them"));

    const PakResult replaced = Extract({"--flat", "--overwrite"});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(ReadBytes(m_out / "readme.txt"), "root");
}

TEST_F(PakExtractTest, OverwriteLeavesAReadOnlyFileAsItWasAndFails) {
    WriteBytes(m_out / "readme.txt", "mine");
    // Mode 0444 lets everyone read and no one write. The test expects the refusal to hold even
    // with --overwrite, and the same mode afterwards, so the bit must not be lifted for the write.
    ASSERT_EQ(::chmod((m_out / "readme.txt").c_str(), 0444), 0);
    const PakResult result = Extract({"--flat", "--overwrite"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("pak: readme.txt: not written: " + (m_out / "readme.txt").string() +
                                      " is read-only, so it was left as it was"));
    EXPECT_EQ(ReadBytes(m_out / "readme.txt"), "mine");
    EXPECT_EQ(fs::status(m_out / "readme.txt").permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // One refused file does not end the run: an entry that comes later in the archive is still
    // written.
    EXPECT_EQ(ReadBytes(m_out / "hit.wav"), "wav");
}

TEST_F(PakExtractTest, TypeFiltersTakeADotAndOneThatSelectsNothingSaysSo) {
    // The filter has both a dot and capitals, while the entry is hit.wav, so the dot is dropped
    // and case is ignored.
    const PakResult dotted = Extract({"--type", ".WAV"});
    EXPECT_EQ(dotted.exitCode, 0) << dotted.err;
    EXPECT_THAT(ListDiskFiles(m_out), UnorderedElementsAre("sounds/hit.wav"));

    fs::remove_all(m_dir / "out");
    const PakResult none = Extract({"--type", "tga"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_THAT(none.err,
                HasSubstr("pak: --type tga: no entry chosen has that type, so nothing was written"));
    EXPECT_THAT(ListDiskFiles(m_out), IsEmpty());
}

TEST_F(PakExtractTest, FlatEntriesOfOneNameNameBothAndTheDiskFile) {
    WriteBytes(m_archive,
               BuildArchive("DOCP", {"one", "two"},
                            {{1, "same.txt", "first"}, {2, "same.txt", "second"}, {0, "x.txt", "x"}})
                   .bytes);
    // --overwrite concerns files that were there before the run. It does not let a later entry
    // replace one that the same run has written, so both rounds expect "first" and a failure.
    // x.txt comes after the clash and is still written.
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "--overwrite" : "keep");
        fs::remove_all(m_dir / "out");
        const PakResult result = Extract(overwrite ? std::vector<std::string>{"--flat", "--overwrite"}
                                                   : std::vector<std::string>{"--flat"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_THAT(result.err,
                    HasSubstr("pak: two\\same.txt: not written: one\\same.txt is written as " +
                              m_out.string() + "/same.txt (--flat puts every entry in one directory)"));
        EXPECT_EQ(ReadBytes(m_out / "same.txt"), "first");
        EXPECT_EQ(ReadBytes(m_out / "x.txt"), "x");
    }
}

// Runs pak with its output thrown away and gives its peak resident size in KiB, or -1 when it
// failed. The figure includes what the child shared with this process before its exec.
long PeakKibOfPak(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = PakCommandLine(arguments);
    const std::vector<char*> pointers = ToArgv(argv);
    const pid_t child = fork();
    if (child == 0) {
        // Opened for reading and writing, so that one descriptor can serve as input and as both
        // outputs.
        const int null = open("/dev/null", O_RDWR);
        UseStandardStreams(null, null, null);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child. getrusage for children would give the largest of
    // those waited for so far, and one big run would then hide the smaller ones after it.
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

TEST(PakLargeEntryTest, ExtractAndCatExpandALargeEntryInBoundedMemory) {
    TempDir dir;
    // 96 MiB of zeros stored in about 100 KB: far more than pak needs to run, in a small archive.
    constexpr std::size_t kSize = std::size_t{96} << 20;
    const fs::path archive = dir / "big.pak";
    // Made in a child that ends first, so that this process, which every pak starts out
    // sharing, never holds the data.
    const pid_t maker = fork();
    if (maker == 0) {
        const std::string zeros(kSize, '\0');
        WriteBytes(archive, BuildArchive("DOCP", {}, {CompressedEntry(0, "big.bin", zeros)}).bytes);
        // The child leaves here at once; a return would let it run the end of the test, with its
        // destructors, in a second process.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(maker, &status, 0), maker);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Under 1 MiB for 96 MiB of data proves the entry is stored compressed, so that the runs below
    // really have to expand it.
    ASSERT_LT(fs::file_size(archive), std::uintmax_t{1} << 20);

    // What any run of pak takes here, sanitizers and all; the entry may add little to it.
    const long baseline = PeakKibOfPak({"list", archive.string()});
    ASSERT_GT(baseline, 0);
    const long extract = PeakKibOfPak({"extract", archive.string(), "-C", (dir / "out").string()});
    ASSERT_GT(extract, 0);
    EXPECT_EQ(fs::file_size(dir / "out" / "big.bin"), kSize);
    // The peak is in KiB, so the allowance is 32 MiB, a third of the entry. A run that held the
    // whole entry would go about 64 MiB beyond it.
    EXPECT_LT(extract, baseline + 32 * 1024) << "the entry was held whole";
    const long cat = PeakKibOfPak({"cat", archive.string(), "big.bin"});
    ASSERT_GT(cat, 0);
    EXPECT_LT(cat, baseline + 32 * 1024) << "the entry was held whole";

    // Must come after the measured runs: RunPak brings the 96 MiB of output into this process, and
    // a child forked later could count them in its own peak.
    const PakResult printed = RunPak(dir, {"cat", archive.string(), "big.bin"});
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    EXPECT_EQ(printed.out.size(), kSize);
    EXPECT_EQ(printed.out.find_first_not_of('\0'), std::string::npos);
}

TEST(PakColonNamesTest, CreateWarnsOfANameExtractWillRefuseAndExtractSaysWhy) {
    TempDir dir;
    WriteBytes(dir / "man" / "Foo::Bar.3pm", "page");
    WriteBytes(dir / "man" / "plain.3pm", "plain");
    const fs::path archive = dir / "man.pak";
    const PakResult created = RunPak(dir, {"create", archive.string(), (dir / "man").string()});
    // The name is legal on this disk and in the archive, so create succeeds and merely warns; the
    // failure comes when extract is asked to write it.
    EXPECT_EQ(created.exitCode, 0) << created.err;
    EXPECT_THAT(created.err,
                HasSubstr("pak: warning: man\\Foo::Bar.3pm: its name holds \":\", which the game's "
                          "platform cannot have in a file name, so extract will not write it"));
    const PakResult extracted = RunPak(dir, {"extract", archive.string(), "-C", (dir / "out").string()});
    EXPECT_EQ(extracted.exitCode, 1);
    EXPECT_THAT(extracted.err, HasSubstr("pak: man\\Foo::Bar.3pm: not written: its name holds \":\""));
    // A name with a colon is refused for its own reason and must not be reported as one that
    // leaves the target directory.
    EXPECT_THAT(extracted.err, Not(HasSubstr("outside the target")));
    EXPECT_EQ(ReadBytes(dir / "out" / "man" / "plain.3pm"), "plain");
}

TEST_F(PakExtractTest, DefaultsToTheCurrentDirectory) {
    // The directory has to exist first, because the child started by RunPak changes into it and
    // ends with 127 when it cannot.
    fs::create_directories(m_dir / "here");
    const PakResult result = RunPak(m_dir, {"extract", m_archive.string(), "sounds"}, m_dir / "here");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(ListDiskFiles(m_dir / "here"), UnorderedElementsAre("sounds/hit.wav", "sounds/nothing.txt"));
}

TEST_F(PakExtractTest, FailuresExitWithOne) {
    WriteBytes(m_dir / "blocker", "a file where the target should be");
    const PakResult blocked =
        RunPak(m_dir, {"extract", m_archive.string(), "-C", (m_dir / "blocker").string()});
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_THAT(
        blocked.err,
        HasSubstr("pak: " + (m_dir / "blocker").string() +
                  ": cannot make the folder: Not a directory (something that is no folder is in the way)"));

    // A file where a folder's directory belongs: all directories come first, so nothing is written.
    WriteBytes(m_out / "maps", "in the way");
    const PakResult structure = Extract({});
    EXPECT_EQ(structure.exitCode, 1);
    EXPECT_THAT(structure.err, HasSubstr((m_out / "maps").string() +
                                         ": cannot make the folder: Not a directory (something that is no "
                                         "folder is in the way), so nothing was written"));
    // Just the blocking file is left. Even readme.txt, which lies in the root and needs no folder,
    // was not written.
    EXPECT_THAT(ListDiskFiles(m_out), UnorderedElementsAre("maps"));
    fs::remove_all(m_dir / "out");

    const PakResult missing = Extract({"nowhere"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.err, HasSubstr("nowhere: no such entry or folder"));
    EXPECT_THAT(ListDiskFiles(m_out), IsEmpty());
}

TEST(PakExtractNamesTest, NamesThatLeadOutsideTheTargetAreSkipped) {
    TempDir dir;
    const fs::path archive = dir / "evil.pak";
    WriteBytes(archive, BuildArchive("DOCP", {"..\\up", "ok"},
                                     {{1, "x.txt", "x"}, {2, "..\\y.txt", "y"}, {2, "fine.txt", "fine"}})
                            .bytes);
    // The listing below starts at "a", one level above the target, so that strays show up.
    // Followed literally, the two bad entries would land in a/up/x.txt and a/b/y.txt.
    const fs::path out = dir / "a" / "b";
    const PakResult result = RunPak(dir, {"extract", archive.string(), "-C", out.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("pak: ..\\up\\x.txt: not written: its folder's name would lead outside "
                                      "the target directory\n"));
    EXPECT_THAT(
        result.err,
        HasSubstr("pak: ok\\..\\y.txt: not written: its name would lead outside the target directory\n"));
    EXPECT_THAT(ListDiskFiles(dir / "a"), UnorderedElementsAre("b/ok/fine.txt"));
}

TEST(PakExtractDamageTest, AnEntryThatExpandsShortIsNotWrittenAndFailsTheRunEvenQuietly) {
    TempDir dir;
    const fs::path archive = dir / "short.pak";
    // The record claims 5000 bytes; its whole zlib stream holds 4.
    WriteBytes(
        archive,
        BuildArchive("DOCP", {"maps"}, {{1, "short.bin", Zlib("four"), 5000}, {1, "ok.txt", "ok"}}).bytes);
    const fs::path out = dir / "out";
    // Both rounds expect the same text on standard error, compared whole: -q takes away notices
    // but not the report of a failure.
    for (const std::vector<std::string>& quiet :
         {std::vector<std::string>{}, std::vector<std::string>{"-q"}}) {
        fs::remove_all(out);
        std::vector<std::string> arguments = quiet;
        arguments.insert(arguments.end(), {"extract", archive.string(), "-C", out.string()});
        const PakResult result = RunPak(dir, arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err,
                  "pak: maps\\short.bin: not written: its data is damaged: it cannot be expanded to the "
                  "5000 bytes its record gives\n");
        // The damaged entry leaves no file behind, not even one with the 4 bytes that could be
        // expanded, and the sound entry after it is still written.
        EXPECT_THAT(ListDiskFiles(out), UnorderedElementsAre("maps/ok.txt"));
    }
    const PakResult cat = RunPak(dir, {"cat", archive.string(), "maps\\short.bin"});
    EXPECT_EQ(cat.exitCode, 1);
    // cat likewise gives nothing rather than the 4 good bytes, so a reader of its output cannot
    // take a fragment for the entry.
    EXPECT_EQ(cat.out, "");
    EXPECT_THAT(cat.err, HasSubstr("maps\\short.bin: the entry's data is damaged"));
}

TEST(PakEmptyFileTest, AnEmptyFileGoesInAndComesOutEmpty) {
    TempDir dir;
    WriteBytes(dir / "src" / "empty.dat", "");
    WriteBytes(dir / "src" / "full.txt", "full");
    const fs::path archive = dir / "e.pak";
    const PakResult created = RunPak(dir, {"create", archive.string(), (dir / "src").string()});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    EXPECT_THAT(ReadListing(archive).files, UnorderedElementsAre("src\\empty.dat", "src\\full.txt"));

    const PakResult extracted = RunPak(dir, {"extract", archive.string(), "-C", (dir / "out").string()});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    // Asks for the file itself as well as its content, since an entry without data could easily be
    // passed over with no file made.
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "src" / "empty.dat"));
    EXPECT_EQ(ReadBytes(dir / "out" / "src" / "empty.dat"), "");
    EXPECT_EQ(ReadBytes(dir / "out" / "src" / "full.txt"), "full");
}

}  // namespace
