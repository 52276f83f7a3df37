// How pak reads typed archive paths: either separator, patterns, several paths, --literal; and
// the import sources "DIR/", "-" and the archive itself.
#include "tests/cli/PakTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::UnorderedElementsAreArray;

// Folders 1..5; "mapsold" only begins like "maps", "odd[1]" and "a[1].txt" hold wildcard characters.
ArchiveImage SelectionImage() {
    // Every entry holds different text, mostly a single letter, so the output of cat tells which
    // entries were read and in what order.
    return BuildArchive("DOCP", {"maps", "maps\\sub", "mapsold", "empty", "odd[1]"},
                        {{0, "readme.txt", "r"},
                         {0, "a[1].txt", "bracket"},
                         {1, "a.ter", "A"},
                         {1, "b.tmp", "B"},
                         {2, "c.ter", "C"},
                         {2, "d.tmp", "D"},
                         {3, "old.ter", "O"},
                         {5, "x.txt", "X"}});
}

// Lists what lies below a directory as sorted relative paths, with a slash after each directory so
// that empty ones can be told from files. A missing directory gives the same empty list as an
// empty one.
std::vector<std::string> ListDisk(const fs::path& top) {
    std::vector<std::string> files;
    // The iterator below throws when the directory does not exist, and a run that extracts nothing
    // need not have made it.
    if (!fs::exists(top)) return files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
        std::string relative = fs::relative(entry.path(), top).string();
        if (entry.is_directory()) relative += "/";
        files.push_back(relative);
    }
    // Directory iteration has no fixed order; sorting lets the tests compare the list element by
    // element.
    std::sort(files.begin(), files.end());
    return files;
}

class PakPathsTest : public ::testing::Test {
protected:
    void SetUp() override { WriteBytes(m_archive, SelectionImage().bytes); }

    // Finds the command as the first argument that does not begin with "-", so {"-v", "extract",
    // "maps"} becomes -v extract mod.pak maps. An option placed before the command must therefore
    // not have its value as a separate argument, or that value would be taken for the command. The
    // tool runs in m_dir, against which relative sources are resolved.
    PakResult Run(std::vector<std::string> arguments) {
        // The archive comes right after the command's name.
        const auto command = std::find_if(arguments.begin(), arguments.end(),
                                          [](const std::string& a) { return a.empty() || a[0] != '-'; });
        // Without a command the archive goes to the end, since stepping past end() would be
        // undefined.
        arguments.insert(command == arguments.end() ? command : command + 1, m_archive.string());
        return RunPak(m_dir, arguments, m_dir.path());
    }

    TempDir m_dir;
    fs::path m_archive = m_dir / "mod.pak";
};

struct ReadCase {
    std::vector<std::string> arguments;  // the archive is put in after the command's name
    int exitCode;
    std::string out;
    std::string err;  // a part of standard error; empty: standard error is empty
};

TEST_F(PakPathsTest, ListAndCatPickByNamePatternAndFolder) {
    const ReadCase cases[] = {
        // A folder takes the folders below it, never "mapsold".
        {{"list", "maps"}, 0, "maps/a.ter\nmaps/b.tmp\nmaps/sub/c.ter\nmaps/sub/d.tmp\n", ""},
        {{"list", "maps/sub"}, 0, "maps/sub/c.ter\nmaps/sub/d.tmp\n", ""},
        {{"list", "MAPS\\SUB\\"}, 0, "maps/sub/c.ter\nmaps/sub/d.tmp\n", ""},
        {{"list", "maps\\*.ter"}, 0, "maps/a.ter\n", ""},
        {{"list", "maps/*.TER"}, 0, "maps/a.ter\n", ""},
        {{"list", "maps/**/*.tmp"}, 0, "maps/b.tmp\nmaps/sub/d.tmp\n", ""},
        {{"list", "**/*.ter"}, 0, "maps/a.ter\nmaps/sub/c.ter\nmapsold/old.ter\n", ""},
        {{"list", "maps/[ab].*"}, 0, "maps/a.ter\nmaps/b.tmp\n", ""},
        // A pattern over folder levels takes the folders it matches with what lies below them.
        {{"list", "map?"}, 0, "maps/a.ter\nmaps/b.tmp\nmaps/sub/c.ter\nmaps/sub/d.tmp\n", ""},
        // Names holding wildcard characters are found as they are first.
        {{"list", "a[1].txt"}, 0, "a[1].txt\n", ""},
        {{"list", "odd[1]"}, 0, "odd[1]/x.txt\n", ""},
        // Several paths at once; entries come in archive order, each once.
        {{"list", "maps/a.ter", "readme.txt", "maps\\A.TER"}, 0, "readme.txt\nmaps/a.ter\n", ""},
        {{"list", "*.ter"}, 1, "", "pak: *.ter: the pattern matches nothing\n"},
        {{"list", "readme.txt", "nowhere"}, 1, "readme.txt\n", "pak: nowhere: no such entry or folder\n"},
        // --literal: no patterns, and "/" is an ordinary character.
        {{"--literal", "list", "maps\\a.ter"}, 0, "maps\\a.ter\n", ""},
        {{"list", "--literal", "maps/a.ter"}, 1, "", "maps/a.ter: no such entry or folder"},
        {{"list", "--literal", "maps\\*.ter"}, 1, "", "maps\\*.ter: no such entry or folder"},
        {{"list", "--folders"}, 0, "maps\nmaps/sub\nmapsold\nempty\nodd[1]\n", ""},
        {{"list", "--folders", "maps"}, 0, "maps\nmaps/sub\n", ""},
        {{"list", "--folders", "--json", "e*"},
         0,
         "[\n  {\n    \"path\": \"empty\",\n    \"slashPath\": \"empty\"\n  }\n]\n",
         ""},
        {{"cat", "maps/a.ter"}, 0, "A", ""},
        {{"cat", "maps/sub/*", "readme.txt", "maps\\a.ter"}, 0, "CDrA", ""},
        {{"cat", "c.ter"}, 0, "C", ""},  // a bare name is looked up in every folder when the root has none
        {{"cat", "maps"}, 1, "", "pak: maps: a folder, not an entry\n"},
        {{"cat", "readme.txt", "zz*"}, 1, "r", "pak: zz*: the pattern matches nothing\n"},
    };
    // These commands only read, so all rows can share the archive written by SetUp.
    for (const ReadCase& c : cases) {
        std::string label;
        for (const std::string& a : c.arguments) label += a + " ";
        SCOPED_TRACE(label);
        const PakResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.out, c.out);
        // An empty text needs its own check: as a substring it would match any error output.
        if (c.err.empty())
            EXPECT_EQ(result.err, "");
        else
            EXPECT_THAT(result.err, HasSubstr(c.err));
    }
}

// The files and folders are compared only when exitCode is 0. After a refusal the test compares
// the whole archive with its earlier bytes instead, so those two fields merely document such a
// row.
struct EditCase {
    std::vector<std::string> arguments;
    int exitCode;
    std::vector<std::string> files;    // the archive's entries afterwards, in any order
    std::vector<std::string> folders;  // its folders afterwards, in any order; empty: unchanged
};

TEST_F(PakPathsTest, EditsTakeEitherSeparatorAndRmTakesPatterns) {
    const std::vector<std::string> allFiles = {"readme.txt",       "a[1].txt",         "maps\\a.ter",
                                               "maps\\b.tmp",      "maps\\sub\\c.ter", "maps\\sub\\d.tmp",
                                               "mapsold\\old.ter", "odd[1]\\x.txt"};
    // Gives allFiles minus the names passed in, so a row states only what the edit takes away.
    // Names must be spelled with the archive's backslash; one that is not in allFiles removes
    // nothing.
    const auto without = [&](std::vector<std::string> gone) {
        std::vector<std::string> left;
        for (const std::string& f : allFiles)
            if (std::find(gone.begin(), gone.end(), f) == gone.end()) left.push_back(f);
        return left;
    };
    const std::vector<std::string> allFolders = {"maps", "maps\\sub", "mapsold", "empty", "odd[1]"};
    // The rows also show how folders behave: rm refuses one, while rmdir removes it with its
    // entries and mv takes its entries along. Making new/sub adds the single folder new\sub and no
    // separate "new", and with --literal the slash becomes part of the name a/b.
    const EditCase cases[] = {
        {{"rm", "maps/**/*.tmp"}, 0, without({"maps\\b.tmp", "maps\\sub\\d.tmp"}), {}},
        {{"rm", "maps/*.ter", "a[1].txt"}, 0, without({"maps\\a.ter", "a[1].txt"}), {}},
        {{"rm", "maps/sub/c.ter"}, 0, without({"maps\\sub\\c.ter"}), {}},
        // One path that picks nothing refuses the whole edit.
        {{"rm", "readme.txt", "maps/*.zzz"}, 1, allFiles, {}},
        {{"rm", "maps"}, 1, allFiles, {}},
        {{"mkdir", "new/sub"}, 0, allFiles, {"maps", "maps\\sub", "mapsold", "empty", "odd[1]", "new\\sub"}},
        {{"mkdir", "--literal", "a/b"},
         0,
         allFiles,
         {"maps", "maps\\sub", "mapsold", "empty", "odd[1]", "a/b"}},
        {{"mkdir", "new//sub"}, 1, allFiles, {}},
        {{"rmdir", "maps/sub"},
         0,
         without({"maps\\sub\\c.ter", "maps\\sub\\d.tmp"}),
         {"maps", "mapsold", "empty", "odd[1]"}},
        {{"mv", "maps/sub", "maps/deep"},
         0,
         {"readme.txt", "a[1].txt", "maps\\a.ter", "maps\\b.tmp", "maps\\deep\\c.ter", "maps\\deep\\d.tmp",
          "mapsold\\old.ter", "odd[1]\\x.txt"},
         {"maps", "maps\\deep", "mapsold", "empty", "odd[1]"}},
        {{"mv", "maps/a.ter", "maps/z.ter"},
         0,
         [&] {
             // A move is one name gone and one name new. Where the new one stands does not matter,
             // as the lists are compared in any order.
             std::vector<std::string> f = without({"maps\\a.ter"});
             f.push_back("maps\\z.ter");
             return f;
         }(),
         {}},
    };
    const std::string before = ReadBytes(m_archive);
    for (const EditCase& c : cases) {
        std::string label;
        for (const std::string& a : c.arguments) label += a + " ";
        SCOPED_TRACE(label);
        // Each row edits the archive in place, so it is put back first; otherwise a row would
        // start from the result of the one before.
        WriteBytes(m_archive, before);
        const PakResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (c.exitCode != 0) {
            // Comparing bytes is stricter than comparing listings: a refused edit may not even
            // rewrite the file with the same contents in another arrangement.
            EXPECT_EQ(ReadBytes(m_archive), before);
            continue;
        }
        const ArchiveListing listing = ReadListing(m_archive);
        EXPECT_THAT(listing.files, UnorderedElementsAreArray(c.files));
        // An empty folder list in a row stands for "unchanged", so an edit that leaves no folders
        // at all cannot be written as a row here.
        EXPECT_THAT(listing.folders, UnorderedElementsAreArray(c.folders.empty() ? allFolders : c.folders));
    }
}

TEST_F(PakPathsTest, ExtractTakesFoldersEntriesAndPatterns) {
    struct Case {
        std::vector<std::string> paths;
        std::vector<std::string> disk;
    };
    // An entry keeps its full archive path below the target: maps/sub is written as maps/sub/ and
    // not as sub/. The disk lists must be in the byte order ListDisk sorts by, with "maps/" before
    // "maps/a.ter".
    const Case cases[] = {
        {{"maps"}, {"maps/", "maps/a.ter", "maps/b.tmp", "maps/sub/", "maps/sub/c.ter", "maps/sub/d.tmp"}},
        {{"maps/**/*.tmp"}, {"maps/", "maps/b.tmp", "maps/sub/", "maps/sub/d.tmp"}},
        {{"maps/sub", "readme.txt"},
         {"maps/", "maps/sub/", "maps/sub/c.ter", "maps/sub/d.tmp", "readme.txt"}},
        // An empty folder named is made too.
        {{"empty"}, {"empty/"}},
        {{"a[1].txt", "odd[1]/x.txt"}, {"a[1].txt", "odd[1]/", "odd[1]/x.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths[0]);
        // ListDisk reports everything it finds, so files left by the case before would show up as
        // extra output.
        fs::remove_all(m_dir / "out");
        // The paths come after -C and its value. Run puts the archive right behind "extract", so
        // the tool sees extract mod.pak -C out and then the paths.
        std::vector<std::string> arguments = {"extract", "-C", (m_dir / "out").string()};
        arguments.insert(arguments.end(), c.paths.begin(), c.paths.end());
        const PakResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(ListDisk(m_dir / "out"), ElementsAreArray(c.disk));
    }
    fs::remove_all(m_dir / "out");
    // What the other paths found is written; the path that found nothing is named.
    const PakResult some = Run({"extract", "-C", (m_dir / "out").string(), "maps/sub", "*.zzz"});
    EXPECT_EQ(some.exitCode, 1);
    EXPECT_THAT(some.err, HasSubstr("*.zzz: the pattern matches nothing"));
    EXPECT_THAT(ListDisk(m_dir / "out"),
                ElementsAreArray({"maps/", "maps/sub/", "maps/sub/c.ter", "maps/sub/d.tmp"}));
    fs::remove_all(m_dir / "out");
    const PakResult none = Run({"extract", "-C", (m_dir / "out").string(), "*.zzz"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_THAT(none.err, HasSubstr("*.zzz: the pattern matches nothing"));
    // Holds whether the run made the target directory and left it empty or never made it.
    EXPECT_THAT(ListDisk(m_dir / "out"), testing::IsEmpty());
}

TEST_F(PakPathsTest, VerboseNamesEachFileWrittenAddedOrRemoved) {
    // The steps of this test build on one archive, so their order matters. Extracting changes
    // nothing; the later steps add new.txt, replace it, and then remove an entry beside it.
    const PakResult extracted = Run({"-v", "extract", "-C", (m_dir / "out").string(), "maps/sub"});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(extracted.out, "extracted maps\\sub\\c.ter\nextracted maps\\sub\\d.tmp\n");

    WriteBytes(m_dir / "new.txt", "n");
    // --replace is given both times, yet the first run must say "added", because no entry of that
    // name exists yet; only the second has something to replace.
    const PakResult added = Run({"add", "--verbose", "--into", "maps/sub", "--replace", "new.txt"});
    EXPECT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(added.out, "added maps\\sub\\new.txt\n");
    const PakResult replaced = Run({"add", "-v", "--into", "maps/sub", "--replace", "new.txt"});
    EXPECT_EQ(replaced.out, "replaced maps\\sub\\new.txt\n");

    // The folder now also holds d.tmp and new.txt; the exact output shows that the pattern left
    // both alone.
    const PakResult removed = Run({"rm", "-v", "maps/sub/*.ter"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(removed.out, "removed maps\\sub\\c.ter\n");
}

class PakSourcesTest : public ::testing::Test {
protected:
    // The hidden file is there to be left out: no expected listing below contains it, though it
    // lies directly in the imported directory.
    void SetUp() override {
        WriteBytes(m_dir / "build" / "a.txt", "a");
        WriteBytes(m_dir / "build" / "sub" / "b.txt", "b");
        WriteBytes(m_dir / "build" / ".hidden", "h");
    }

    TempDir m_dir;
    // Only a path at this point. Each test writes or creates the archive it needs, which lets
    // create start without one.
    fs::path m_archive = m_dir / "mod.pak";
};

TEST_F(PakSourcesTest, ATrailingSlashImportsTheContents) {
    struct Case {
        std::vector<std::string> options;
        const char* source;
        std::vector<std::string> files;
    };
    // The first two rows differ only in the slash: "build" keeps the directory's name as a folder
    // in the archive, "build/" drops it. Without recursion sub is left out altogether, and --into
    // puts its path before every name.
    const Case cases[] = {
        {{}, "build/", {"a.txt", "sub\\b.txt"}},
        {{}, "build", {"build\\a.txt", "build\\sub\\b.txt"}},
        {{"--no-recursive"}, "build/", {"a.txt"}},
        {{"--into", "data/in"}, "build/", {"data\\in\\a.txt", "data\\in\\sub\\b.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // All rows write the same archive, so from the second row on create needs --force.
        std::vector<std::string> arguments = {"create", "--force", m_archive.string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(c.source);
        const PakResult result = RunPak(m_dir, arguments, m_dir.path());
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(ReadListing(m_archive).files, UnorderedElementsAreArray(c.files));
    }
}

TEST_F(PakSourcesTest, StandardInputIsStoredUnderTheAsPath) {
    WriteBytes(m_archive, BuildArchive("DOCP", {}, {}).bytes);
    // The last argument is the text the tool reads from standard input, which "-" names as the
    // source.
    const PakResult added = RunPak(m_dir, {"add", m_archive.string(), "-", "--as", "notes/today.txt"}, {}, 0,
                                   std::string("hello"));
    EXPECT_EQ(added.exitCode, 0) << added.err;
    // The path was typed with a slash and is looked up with the backslash under which it is
    // stored.
    EXPECT_EQ(ReadEntry(m_archive, "notes\\today.txt"), "hello");

    const PakResult kept = RunPak(m_dir, {"add", m_archive.string(), "-", "--as", "notes/today.txt"}, {}, 0,
                                  std::string("again"));
    // Leaving an existing entry alone counts as success; only the message tells that the new text
    // was not stored.
    EXPECT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_THAT(kept.err, HasSubstr("1 file already in the archive was left as it was"));
    EXPECT_EQ(ReadEntry(m_archive, "notes\\today.txt"), "hello");

    const PakResult replaced =
        RunPak(m_dir, {"add", "--replace", m_archive.string(), "-", "--as", "notes/today.txt"}, {}, 0,
               std::string("again"));
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(ReadEntry(m_archive, "notes\\today.txt"), "again");

    // Empty input still makes an entry, one of zero bytes. The --as path goes to "-" alone, while
    // build/a.txt is stored under its own file name.
    const PakResult created =
        RunPak(m_dir, {"create", (m_dir / "new.pak").string(), "build/a.txt", "-", "--as", "empty.txt"},
               m_dir.path(), 0, std::string());
    EXPECT_EQ(created.exitCode, 0) << created.err;
    EXPECT_THAT(ReadListing(m_dir / "new.pak").files, UnorderedElementsAreArray({"a.txt", "empty.txt"}));
    EXPECT_EQ(ReadEntry(m_dir / "new.pak", "empty.txt"), "");

    const std::string before = ReadBytes(m_archive);
    // Three misuses of the options: "-" without a name to store it under, --as without "-", and
    // "-" given twice although standard input can be read only once. Each must end with the usage
    // code 2 before the archive is changed.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"add", m_archive.string(), "-"},
                                               {"add", m_archive.string(), "build/a.txt", "--as", "x.txt"},
                                               {"add", m_archive.string(), "-", "-", "--as", "x.txt"}}) {
        const PakResult usage = RunPak(m_dir, arguments, m_dir.path(), 0, std::string("data"));
        EXPECT_EQ(usage.exitCode, 2) << arguments.back();
        EXPECT_THAT(usage.err, testing::StartsWith("pak: "));
    }
    EXPECT_EQ(ReadBytes(m_archive), before);
}

TEST_F(PakSourcesTest, AnArchiveNeverImportsItself) {
    // Lies inside the directory being imported, so walking the sources comes upon the archive that
    // is being written.
    const fs::path self = m_dir / "build" / "self.pak";
    struct Case {
        const char* source;
        std::vector<std::string> files;
    };
    // The last row reaches the archive through another spelling of its directory, so it must be
    // recognized as the same file and not by comparing the typed paths. Naming only the archive
    // itself adds nothing, yet still succeeds.
    const Case cases[] = {
        // "." stands for the directory's contents, as "./" does.
        {".", {"a.txt", "sub\\b.txt"}},
        {"./", {"a.txt", "sub\\b.txt"}},
        {"self.pak", {}},
        {"../build", {"build\\a.txt", "build\\sub\\b.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // Starts every case with an empty archive, so that the listing shows what this source
        // alone brought in.
        WriteBytes(self, BuildArchive("DOCP", {}, {}).bytes);
        // Run from within build, so "self.pak", "." and "../build" are all resolved from there.
        const PakResult result = RunPak(m_dir, {"add", "self.pak", c.source}, m_dir / "build");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(result.err,
                    HasSubstr("self.pak: it is the archive being written, which never imports itself"));
        EXPECT_THAT(ReadListing(self).files, UnorderedElementsAreArray(c.files));
    }
    // Replacing it with --force reads the old file no more than adding does.
    WriteBytes(self, BuildArchive("DOCP", {}, {}).bytes);
    const PakResult created = RunPak(m_dir, {"create", "--force", "self.pak", "./"}, m_dir / "build");
    EXPECT_EQ(created.exitCode, 0) << created.err;
    EXPECT_THAT(ReadListing(self).files, UnorderedElementsAreArray({"a.txt", "sub\\b.txt"}));
}

}  // namespace
