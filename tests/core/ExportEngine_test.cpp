// The export workers and command: scopes, folders as directories, skips, filter and names kept below the
// target.
#include "transfer/ExportEngine.h"

#include "archive/EntryStream.h"
#include "archive/FileServices.h"
#include "document/NameCodec.h"
#include "tests/TestSupport.h"
#include "tests/core/Fakes.h"
#include "tests/core/TransferFixtures.h"
#include "transfer/ExportWriter.h"
#include "transfer/TransferNames.h"
#include "ui/DesktopTransfer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every directory (with a trailing "/") and file (as "name=content") below `root`, sorted.
std::vector<std::string> ListTree(const fs::path& root) {
    // The iterator does not enter symbolic links to directories, but is_directory() follows them,
    // so such a link shows up as "name/" with nothing below it. An expected list that holds a
    // planted link therefore has one item for it.
    std::vector<std::string> items;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(item.path(), root).generic_string();
        if (item.is_directory())
            items.push_back(relative + "/");
        else
            items.push_back(relative + "=" + ReadBytes(item.path()));
    }
    // The order in which a directory is walked is not specified, so the sort makes lists
    // comparable. It goes by byte value: upper case comes before lower case ("Maps/" before
    // "maps/"), and a directory comes right before what lies in it ("maps/", then "maps/m.txt=m").
    // Expected lists must be written in that order.
    std::sort(items.begin(), items.end());
    return items;
}

// Records how far the progress window had got when a message was shown.
class OrderedPrompter : public FakePrompter {
public:
    // Keeps a reference only, so the sink must be made before this prompter and must outlive it.
    explicit OrderedPrompter(const FakeProgressSink& progress) : m_progress(progress) {}
    std::vector<std::string> lastProgressCall;
    PromptAnswer Ask(const std::string& text, PromptButtons buttons, PromptIcon icon) override {
        // The last call is taken before the prompt is handed on, so it is the state of the
        // progress window at the moment of the message. An empty string stands for a run that had
        // made no progress call yet.
        lastProgressCall.push_back(m_progress.calls.empty() ? "" : m_progress.calls.back());
        return FakePrompter::Ask(text, buttons, icon);
    }

private:
    const FakeProgressSink& m_progress;
};

// The members depend on one another in the order they are declared: the prompter refers to the
// sink, the decisions to the prompter, and the engine to all of them. C++ initialises members in
// declaration order, so moving engine up would hand it references to objects that do not exist
// yet. The temporary directory comes first and thus goes last.
class ExportEngineTest : public ::testing::Test {
protected:
    TempDir temp;
    PakArchive archive;
    FakeProgressSink progress;
    OrderedPrompter prompter{progress};
    DesktopTransferDecisions decisions{prompter};
    NameCodec codec;
    ExportEngine engine{archive, progress, decisions, codec};

    // The path ends with a separator because what follows the last one is not taken as a directory
    // level: "out" without it would name a level that CreateDirectoryPath leaves out.
    std::string Target() const { return (temp.path() / "out").string() + "/"; }
    ExportOptions Options(bool useFolderNames, bool overwrite = false) const {
        ExportOptions options;
        options.target = Target();
        options.useFolderNames = useFolderNames;
        options.overwrite = overwrite;
        // Making the directory here is a side effect that tests rely on. Those that plant a file
        // or link below "out" call Options first, and those that remove "out" between runs get it
        // back by calling Options again.
        fs::create_directories(options.target);
        return options;
    }
    // Builds the panes as if `folder` were open, with one row per file in list order, newest
    // first. A null folder is the root, with an empty path and the files that lie in no folder.
    ExportPanes ListPanes(PakFolder* folder, const std::vector<bool>& selection) {
        ExportPanes panes;
        panes.currentFolder = folder;
        panes.selectedPath = folder ? archive.GetFolderName(folder) : "";
        std::size_t row = 0;
        // `selection` may be shorter than the list; rows past its end are unselected. The
        // increment sits behind the bounds check, so with {true} and two files the first row takes
        // index 0, and for the second 1 < 1 fails and `row` stays at 1.
        for (PakFile* file = archive.GetFirstFileInFolder(folder); file;
             file = archive.GetNextFileInFolder(file))
            panes.listItems.push_back({file, row < selection.size() && selection[row++]});
        return panes;
    }
    // Counts entries that are exactly "Step". Calls with a text, such as "Action a.txt", are
    // recorded under their own strings and do not count.
    int Steps() const {
        return static_cast<int>(std::count(progress.calls.begin(), progress.calls.end(), "Step"));
    }
};

TEST(CreateDirectoryPathTest, MakesEveryLevelAndChecksTheLastOne) {
    TempDir temp;
    const std::string base = temp.path().string();
    // This plain file serves the last two rows of the table: once as the level to be made itself,
    // once as a level that another would have to be made under.
    WriteBytes(temp / "file", "x");
    const struct {
        std::string path;
        bool result;
    } cases[] = {
        {base + "/a/b/c/", true},  // levels that do not exist are made one by one
        {base + "/a/b/c/", true},  // and existing ones are fine
        {base + "/", true},
        {"/", false},              // the last level taken is empty
        {"", false},               // no separator at all
        {base + "/zz", true},      // the text after the last separator is not a level
        {base + "/file/", false},  // a file is not a directory
        {base + "/file/x/", false},
    };
    // The rows run in order on one directory tree, and the order matters: the second row passes
    // only as a test of existing levels because the first has made a, b and c.
    for (const auto& c : cases) EXPECT_EQ(CreateDirectoryPath(c.path), c.result) << c.path;
    EXPECT_TRUE(fs::is_directory(temp / "a/b/c"));
    EXPECT_FALSE(fs::exists(temp / "zz"));
}

// A name is cut into parts at both "\\" and "/", and one ".." part is enough to refuse it, even
// where the path would come back inside, as in "a\\..\\b". Dots that are only some of a part's
// characters ("..x", "x..") are ordinary. A leading separator, a colon and the empty name are
// refused as well.
TEST(NameBelowTargetTest, RejectsPartsThatLeadOutOfTheTarget) {
    const std::pair<const char*, bool> cases[] = {
        {"a.txt", true},
        {"maps\\textures", true},
        {"..x", true},
        {"x..", true},
        {"a/b", true},
        {"..", false},
        {"..\\x", false},
        {"a\\..\\b", false},
        {"a/../b", false},
        {"c:x", false},
        {"\\abs", false},
        {"/abs", false},
        {"", false},
        {"c:", false},
        // Empty parts lead nowhere: they are left out of the disk path.
        {"a\\\\b", true},
        {"a\\", true},
        {"a/", true},
        {"a//b/", true},
        {"a\\\\..", false},
    };
    for (const auto& [name, below] : cases) EXPECT_EQ(IsNameBelowTarget(name), below) << name;
}

TEST_F(ExportEngineTest, EntireArchiveWithFolderNamesRecreatesTheFolders) {
    // Folders and files are listed newest first, so the order of these calls fixes the order of
    // the progress calls expected below: "empty", "maps\\textures", "maps" for the folders and
    // rock.tga, level.ter, readme.txt for the files.
    PakFolder* maps = archive.AddFolder("maps");
    PakFolder* textures = archive.AddFolder("maps\\textures");
    archive.AddFolder("empty");
    AddEntry(archive, nullptr, "readme.txt", "root");
    AddEntry(archive, maps, "level.ter", "terrain");
    AddEntry(archive, textures, "rock.tga", std::string(3000, 'r'), 9);

    const ExportReport report = engine.ExportArchive(Options(true));
    EXPECT_TRUE(report.completed);
    EXPECT_EQ(report.written, 3u);
    EXPECT_EQ(
        ListTree(temp / "out"),
        (std::vector<std::string>{"empty/", "maps/", "maps/level.ter=terrain", "maps/textures/",
                                  "maps/textures/rock.tga=" + std::string(3000, 'r'), "readme.txt=root"}));
    // Folders are visited in list order (newest first), then files.
    EXPECT_EQ(progress.CallsWithoutPumps(),
              (std::vector<std::string>{"Create", "Start Exporting 3", "Title Creating directory structure",
                                        "Action empty", "Step", "Action maps\\textures", "Step",
                                        "Action maps", "Step", "Start Exporting 3", "Action rock.tga", "Step",
                                        "Action level.ter", "Step", "Action readme.txt", "Step", "Finish"}));
    EXPECT_TRUE(prompter.prompts.empty());
}

TEST_F(ExportEngineTest, WithoutFolderNamesEverythingLandsInTheTarget) {
    // Both entries get the same disk path once folder names are dropped, so the visiting order
    // decides the outcome. b's entry is visited first and written. Without overwriting, a's finds
    // the path taken and counts as skipped; with it, a's comes later and replaces it.
    PakFolder* a = archive.AddFolder("a");
    PakFolder* b = archive.AddFolder("b");
    AddEntry(archive, a, "same.txt", "from a");
    AddEntry(archive, b, "same.txt", "from b");  // first in list order
    {
        const ExportReport report = engine.ExportArchive(Options(false));
        EXPECT_EQ(ListTree(temp / "out"), std::vector<std::string>{"same.txt=from b"});
        EXPECT_EQ(report.skippedExisting, 1u);
        EXPECT_EQ(progress.CallsWithoutPumps(),
                  (std::vector<std::string>{"Create", "Start Exporting 2", "Start Exporting 2",
                                            "Action same.txt", "Step", "Action same.txt", "Step", "Finish"}));
    }
    // The second run goes into the directory the first one left, where same.txt holds "from b".
    // Both entries now replace what they find, so what stays is the one visited last.
    engine.ExportArchive(Options(false, true));
    EXPECT_EQ(ListTree(temp / "out"), std::vector<std::string>{"same.txt=from a"});  // the last one written
}

TEST_F(ExportEngineTest, FolderTreeTakesTheFolderAndTheFoldersBelowItOnly) {
    // The names are chosen to tell a path comparison from a plain prefix comparison.
    // "Maps\\textures" lies below maps though its case differs, while "mapsold" begins with the
    // same letters and is a sibling.
    PakFolder* maps = archive.AddFolder("maps");
    PakFolder* textures = archive.AddFolder("Maps\\textures");
    PakFolder* old = archive.AddFolder("mapsold");
    PakFolder* other = archive.AddFolder("other");
    AddEntry(archive, maps, "m.txt", "m");
    AddEntry(archive, textures, "t.txt", "t");
    AddEntry(archive, old, "o.txt", "o");
    AddEntry(archive, other, "x.txt", "x");
    AddEntry(archive, nullptr, "root.txt", "r");

    ExportPanes panes;
    panes.currentFolder = maps;
    // The case differs from every folder name in the archive, so the scope can only be found by a
    // comparison that ignores case.
    panes.selectedPath = "MAPS";
    const ExportReport report = engine.ExportFolderTree(panes, Options(true));
    EXPECT_TRUE(report.completed);
    // The scope ignores case but the disk keeps the spelling of each folder record, so on a file
    // system that tells case apart "maps" and "Maps\\textures" end up in two directories.
    EXPECT_EQ(ListTree(temp / "out"),
              (std::vector<std::string>{"Maps/", "Maps/textures/", "Maps/textures/t.txt=t", "maps/",
                                        "maps/m.txt=m"}));
    EXPECT_EQ(Steps(), 4 + 5);  // every folder and every file advances the bar, in scope or not
}

TEST_F(ExportEngineTest, FolderTreeOfAPathOnlyNodeUsesItsPath) {
    // Only "a\\b" is added as a folder. The node "a" above it is named by selectedPath alone, and
    // currentFolder holds a marker instead of a folder of the archive, so the scope has to come
    // from the path. The folder "ab" must stay out although it begins with "a".
    PakFolder* deep = archive.AddFolder("a\\b");
    AddEntry(archive, deep, "f.txt", "f");
    AddEntry(archive, archive.AddFolder("ab"), "g.txt", "g");
    ExportPanes panes;
    panes.currentFolder = PathOnlyFolderMarker();
    panes.selectedPath = "a";
    engine.ExportFolderTree(panes, Options(true));
    EXPECT_EQ(ListTree(temp / "out"), (std::vector<std::string>{"a/", "a/b/", "a/b/f.txt=f"}));
}

// A folder is in the subtree if it equals the path or if the path ends in it at a separator.
// "maps\\sub" is thus not below "maps\\s": the letters match, but the next one is "u". Case and a
// trailing separator on either side make no difference, and a path found in the middle
// ("other\\maps") does not count.
TEST(FolderInSubtreeTest, TakesThePathAndWhatLiesBelowItButNoSiblingWithTheSameBeginning) {
    struct Case {
        const char* folder;
        const char* path;
        bool inSubtree;
    };
    const Case cases[] = {
        {"maps", "maps", true},          {"MAPS", "maps", true},         {"maps\\", "maps", true},
        {"maps", "maps\\", true},        {"maps\\sub", "maps", true},    {"maps\\sub\\deep", "Maps", true},
        {"mapsold", "maps", false},      {"maps old", "maps", false},    {"map", "maps", false},
        {"maps\\sub", "maps\\s", false}, {"other\\maps", "maps", false}, {"a\\b", "a\\b", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsFolderInSubtree(c.folder, c.path), c.inSubtree) << c.folder << " in " << c.path;
}

TEST_F(ExportEngineTest, PickedEntriesGoBelowTheirOwnFoldersAndPickedFoldersAreMadeEvenEmpty) {
    PakFolder* maps = archive.AddFolder("maps");
    // This folder holds no file, so its directory can only come from pick.folders. left.txt is the
    // counterpart: it lies in a folder whose directory is made for m.txt, yet it was not picked
    // and must not appear.
    PakFolder* empty = archive.AddFolder("maps\\empty");
    PakFolder* other = archive.AddFolder("other");
    const PakFile* m = AddEntry(archive, maps, "m.txt", "m");
    AddEntry(archive, maps, "left.txt", "l");
    const PakFile* x = AddEntry(archive, other, "x.txt", "x");
    const PakFile* r = AddEntry(archive, nullptr, "r.txt", "r");
    ExportPick pick;
    pick.folders = {empty};
    pick.files = {m, x, r};
    std::vector<const PakFile*> written;
    ExportOptions options = Options(true);
    options.written = [&](const PakFile* entry) { written.push_back(entry); };
    const ExportReport report = engine.ExportPicked(pick, options);
    EXPECT_EQ(report.written, 3u);
    // The expected order is read from the archive and not written out by hand. The pick lists m,
    // x, r in an order of its own, and the callback has to hear of them in the order of the
    // archive, whatever order they were picked in.
    std::vector<const PakFile*> inArchiveOrder;
    for (const PakFile* f = archive.GetFirstFile(); f; f = archive.GetNextFile(f))
        if (f == m || f == x || f == r) inArchiveOrder.push_back(f);
    EXPECT_EQ(written, inArchiveOrder);
    EXPECT_EQ(ListTree(temp / "out"), (std::vector<std::string>{"maps/", "maps/empty/", "maps/m.txt=m",
                                                                "other/", "other/x.txt=x", "r.txt=r"}));
}

TEST_F(ExportEngineTest, FolderTreeOnRootIsTheEntireArchive) {
    PakFolder* maps = archive.AddFolder("maps");
    AddEntry(archive, maps, "m.txt", "m");
    AddEntry(archive, nullptr, "r.txt", "r");
    ExportPanes panes;  // [Root]
    engine.ExportFolderTree(panes, Options(true));
    // A copy is needed because the same sink records the second run after being cleared. The two
    // logs are compared whole, pumps included, so both commands must take the same steps and not
    // merely leave the same files.
    const std::vector<std::string> viaTree = progress.calls;
    EXPECT_EQ(ListTree(temp / "out"), (std::vector<std::string>{"maps/", "maps/m.txt=m", "r.txt=r"}));
    // The second run has to start from an empty target as the first did, or it would meet the
    // files already written. Options makes the directory again.
    fs::remove_all(temp / "out");
    progress.calls.clear();
    engine.ExportArchive(Options(true));
    EXPECT_EQ(progress.calls, viaTree);
}

TEST_F(ExportEngineTest, SelectedAndListedEntriesGoIntoTheCurrentFoldersDirectory) {
    PakFolder* maps = archive.AddFolder("maps\\sub");
    AddEntry(archive, maps, "c.txt", "c");
    AddEntry(archive, maps, "b.txt", "b");
    AddEntry(archive, maps, "a.txt", "a");  // list order: a, b, c
    // The selection goes by row, not by the order of adding: rows 0 and 2 are a.txt and c.txt, so
    // b.txt is the one left out.
    const ExportPanes panes = ListPanes(maps, {true, false, true});

    ExportReport report = engine.ExportSelectedFiles(panes, Options(true));
    EXPECT_TRUE(report.completed);
    EXPECT_EQ(ListTree(temp / "out"),
              (std::vector<std::string>{"maps/", "maps/sub/", "maps/sub/a.txt=a", "maps/sub/c.txt=c"}));
    EXPECT_EQ(progress.CallsWithoutPumps(),
              (std::vector<std::string>{"Create", "Start Exporting 2", "Action a.txt", "Step", "Action c.txt",
                                        "Step", "Finish"}));
    // The sink adds to its log from run to run. Without clearing it, at(1) below would read the
    // start call of the first run, "Start Exporting 2".
    progress.calls.clear();
    // This scope takes every row and pays no heed to the selection, hence three files written.
    // Without folder names they go straight into the target, so b.txt is looked for in out/ and
    // not in out/maps/sub/.
    report = engine.ExportFolderFiles(panes, Options(false));
    EXPECT_EQ(report.written, 3u);
    EXPECT_EQ(progress.CallsWithoutPumps().at(1), "Start Exporting 3");
    EXPECT_EQ(ReadBytes(temp / "out/b.txt"), "b");
}

TEST_F(ExportEngineTest, ListWorkerFailsBeforeAnyProgressWhenTheFolderDirectoryCannotBeMade) {
    PakFolder* maps = archive.AddFolder("maps");
    AddEntry(archive, maps, "a.txt", "a");
    // Options has to come first: it makes "out", and only then can a file be put at the path where
    // the folder's directory would go.
    const ExportOptions options = Options(true);
    WriteBytes(temp / "out/maps", "a file in the way");
    const ExportReport report = engine.ExportFolderFiles(ListPanes(maps, {}), options);
    EXPECT_FALSE(report.completed);
    // The list worker makes its one directory before it opens the progress window, so a failure
    // leaves no call at all, not even "Create". The tree worker differs: its window is open by
    // then and has to be closed first.
    EXPECT_TRUE(progress.calls.empty());
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(prompter.prompts[0].text, "ERROR: Failed to create directory structure!");
    EXPECT_EQ(prompter.prompts[0].buttons, PromptButtons::Ok);
    EXPECT_EQ(prompter.prompts[0].icon, PromptIcon::None);
}

TEST_F(ExportEngineTest, TreeWorkerClosesTheProgressWindowBeforeTheMessageAndWritesNothing) {
    PakFolder* good = archive.AddFolder("good");
    // Visited before "good", so the run fails at the first folder. That is why the tree at the end
    // holds only the planted file: neither the directory "good" nor the root's r.txt is made after
    // the failure.
    archive.AddFolder("bad");  // first in list order
    AddEntry(archive, good, "a.txt", "a");
    AddEntry(archive, nullptr, "r.txt", "r");
    const ExportOptions options = Options(true);
    WriteBytes(temp / "out/bad", "in the way");
    const ExportReport report = engine.ExportArchive(options);
    EXPECT_FALSE(report.completed);
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(prompter.prompts[0].text, "ERROR: Failed to create directory structure!");
    EXPECT_EQ(prompter.prompts[0].icon, PromptIcon::None);
    // The last call before the message was "Finish", so the window was closed by the time the user
    // was asked to answer.
    EXPECT_EQ(prompter.lastProgressCall, std::vector<std::string>{"Finish"});
    EXPECT_EQ(ListTree(temp / "out"), std::vector<std::string>{"bad=in the way"});
}

TEST_F(ExportEngineTest, TypeFilterIgnoresCaseAndNeedsAType) {
    // The type is what follows the last dot: "d.tar.txt" is a txt, while "c.text" is another type.
    // "README" has no dot and "e." nothing after it, so neither has a type that could match.
    for (const char* name : {"a.TXT", "b.txt", "c.text", "README", "d.tar.txt", "e."})
        AddEntry(archive, nullptr, name, name);
    ExportOptions options = Options(false);
    options.typeFilter = "txt";
    engine.ExportArchive(options);
    EXPECT_EQ(ListTree(temp / "out"),
              (std::vector<std::string>{"a.TXT=a.TXT", "b.txt=b.txt", "d.tar.txt=d.tar.txt"}));
    // Entries that the filter leaves out still advance the bar, so it reaches its end: six entries
    // make six steps though only three files are written.
    EXPECT_EQ(Steps(), 6);
}

TEST_F(ExportEngineTest, SkipsExistingPathsAndDamagedDataAndWritesEmptyEntries) {
    PakFolder* folder = archive.AddFolder("f");
    AddEntry(archive, folder, "kept.txt", "new content");
    AddEntry(archive, folder, "dir", "would replace a directory");
    AddEntry(archive, folder, "empty.bin", "");
    AddEntry(archive, folder, "packed.bin", std::string(5000, 'z'), 6);
    {
        // Stored bytes that claim to expand to more but are no zlib stream.
        PakFile* damaged = archive.AddFile("damaged.bin", folder);
        // Sixteen zero bytes with an unpacked size of 100 make the record count as compressed,
        // because the sizes differ. They cannot be a zlib stream: the low four bits of its first
        // byte must be 8, and here they are 0. Expanding therefore fails at the header, while
        // short.bin below fails on the size its record gives.
        PakBufferHandle buffer(archive.CreateBuffer());
        ASSERT_TRUE(buffer->Allocate(16, true));
        buffer->SetUnpackedSize(100);
        ASSERT_TRUE(archive.SetFileData(damaged, buffer.get()));
        ASSERT_TRUE(damaged->IsCompressed());
    }
    AddShortExpandingEntry(archive, folder, "short.bin", "four", 5000);
    const ExportOptions options = Options(false);
    // Two kinds of obstacle stand in the target: a file of the same name and a directory of the
    // same name. Without overwriting, both count as existing paths and not as problems.
    WriteBytes(temp / "out/kept.txt", "old content");
    fs::create_directories(temp / "out/dir");
    // Taken before the run so that a skipped file can be shown to be untouched, and not rewritten
    // or given a new time.
    const auto before = fs::last_write_time(temp / "out/kept.txt");

    const ExportReport report = engine.ExportArchive(options);
    EXPECT_EQ(ReadBytes(temp / "out/kept.txt"), "old content");
    EXPECT_EQ(fs::last_write_time(temp / "out/kept.txt"), before);
    EXPECT_TRUE(fs::is_directory(temp / "out/dir"));
    EXPECT_TRUE(fs::is_regular_file(temp / "out/empty.bin"));  // an empty entry is an empty file
    EXPECT_EQ(fs::file_size(temp / "out/empty.bin"), 0u);
    EXPECT_EQ(fs::file_size(temp / "out/packed.bin"), 5000u);  // written expanded
    EXPECT_FALSE(fs::exists(temp / "out/damaged.bin"));        // nothing written for either
    EXPECT_FALSE(fs::exists(temp / "out/short.bin"));
    // The six entries fall into three pairs: kept.txt and dir are skipped, empty.bin and
    // packed.bin are written, short.bin and damaged.bin are problems. Each of the six makes one
    // step whatever became of it, which gives the count of six below; the folder adds none as
    // folder names are off.
    EXPECT_EQ(report.skippedExisting, 2u);
    EXPECT_EQ(report.written, 2u);
    ASSERT_EQ(report.problems.size(), 2u);
    EXPECT_EQ(report.problems[0].path, "f\\short.bin");  // list order is newest first
    EXPECT_EQ(report.problems[0].kind, ExportProblemKind::DamagedData);
    EXPECT_EQ(report.problems[0].reason,
              "its data is damaged: it cannot be expanded to the 5000 bytes its record gives");
    EXPECT_EQ(report.problems[1].path, "f\\damaged.bin");
    EXPECT_EQ(Steps(), 6);
    EXPECT_TRUE(prompter.prompts.empty());  // the workers themselves tell nothing
}

// With "maps" the link stands at the last level of the folder's path. With "a\\b\\c" it stands at
// a/b, in the middle, so looking only at the last level would miss it and c would be made outside
// the target.
TEST_F(ExportEngineTest, NeverWritesThroughALinkBelowTheTarget) {
    // A link planted at a level of a folder's directory, pointing outside the target.
    for (const char* folderName : {"maps", "a\\b\\c"}) {
        SCOPED_TRACE(folderName);
        PakArchive links;
        ExportEngine linksEngine{links, progress, decisions, codec};
        PakFolder* folder = links.AddFolder(folderName);
        AddEntry(links, folder, "x.txt", "x");
        AddEntry(links, nullptr, "root.txt", "r");
        fs::remove_all(temp / "out");
        fs::remove_all(temp / "elsewhere");
        const ExportOptions options = Options(true);
        fs::create_directories(temp / "elsewhere");
        const std::string planted = std::string(folderName) == "maps" ? "maps" : "a/b";
        // The levels above the link must be real directories: for "a/b" this makes out/a, and for
        // "maps" the parent is "out" itself, which Options has made already.
        fs::create_directories((temp / "out" / planted).parent_path());
        fs::create_directory_symlink(temp / "elsewhere", temp / "out" / planted);

        const ExportReport report = linksEngine.ExportArchive(options);
        // A link in the way costs only the entries below it. The run goes on, writes root.txt and
        // counts as completed, with one problem told for x.txt and none for the folder itself.
        EXPECT_TRUE(report.completed);
        EXPECT_TRUE(fs::is_empty(temp / "elsewhere"));
        EXPECT_EQ(ReadBytes(temp / "out/root.txt"), "r");
        ASSERT_EQ(report.problems.size(), 1u);
        EXPECT_EQ(report.problems[0].path, std::string(folderName) + "\\x.txt");
        EXPECT_EQ(report.problems[0].kind, ExportProblemKind::LinkInPath);
        EXPECT_EQ(report.problems[0].reason,
                  planted + " in the target is a symbolic link; nothing is written through it");
        EXPECT_TRUE(prompter.prompts.empty());  // not a failure to make the directories
    }
    // The target itself, as the user names it, may be a link.
    fs::remove_all(temp / "out");
    fs::create_directory_symlink(temp / "elsewhere", temp / "out");
    AddEntry(archive, nullptr, "r.txt", "r");
    // Options meets a link that leads to an existing directory and leaves it as it is. The rule
    // against links thus starts below the target, and r.txt arrives in "elsewhere".
    EXPECT_EQ(engine.ExportArchive(Options(true)).written, 1u);
    EXPECT_EQ(ReadBytes(temp / "elsewhere/r.txt"), "r");
}

TEST_F(ExportEngineTest, OverwriteReplacesAFileWithoutWritingThroughItsOtherLinks) {
    AddEntry(archive, nullptr, "shared.txt", "from the archive");
    const ExportOptions options = Options(false, true);
    WriteBytes(temp / "outside.txt", "outside the target");
    // A hard link is a second name of the same file, so opening out/shared.txt and writing into it
    // would change outside.txt too. Both links survive only if the data goes into a new file that
    // then takes over the name, which cuts the tie to the old one.
    fs::create_hard_link(temp / "outside.txt", temp / "out/shared.txt");
    fs::create_symlink(temp / "outside.txt", temp / "out/also.txt");
    AddEntry(archive, nullptr, "also.txt", "also from the archive");

    const ExportReport report = engine.ExportArchive(options);
    EXPECT_EQ(report.written, 2u);
    EXPECT_EQ(ReadBytes(temp / "outside.txt"), "outside the target");
    EXPECT_EQ(ListTree(temp / "out"),
              (std::vector<std::string>{"also.txt=also from the archive", "shared.txt=from the archive"}));
    // Replacing the name replaces the link itself: a regular file stands there now, and the file
    // the link pointed to keeps its content.
    EXPECT_FALSE(fs::is_symlink(temp / "out/also.txt"));
}

TEST_F(ExportEngineTest, OverwriteKeepsAReadOnlyDiskFileAndSaysWhy) {
    AddEntry(archive, nullptr, "locked.txt", "from the archive");
    AddEntry(archive, nullptr, "open.txt", "from the archive too");
    WriteBytes(temp / "out/locked.txt", "the user's own");
    // Replacing a file by renaming another over it asks for write access to the directory, not to
    // the file, so these permissions alone would not stop the export. It has to look at them
    // itself, and this test holds it to that.
    ASSERT_EQ(::chmod((temp / "out/locked.txt").c_str(), 0444), 0);

    const ExportReport report = engine.ExportArchive(Options(false, true));
    EXPECT_EQ(report.written, 1u);
    EXPECT_EQ(ReadBytes(temp / "out/locked.txt"), "the user's own");
    // The mode must still be 0444: nothing may have loosened it for a moment to get the file
    // written. The other entry is written as usual, so one locked file does not end the run.
    EXPECT_EQ(fs::status(temp / "out/locked.txt").permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].path, "locked.txt");
    EXPECT_EQ(report.problems[0].reason, "the disk file is read-only, so it was left as it was");
    EXPECT_EQ(ReadBytes(temp / "out/open.txt"), "from the archive too");
}

// In a directory the run made, a name is not looked at before the file is written: what
// another program puts there meanwhile is kept, replaced or reported as if it had been.
TEST_F(ExportEngineTest, AFileAnotherProgramPutsInADirectoryTheRunMadeIsTreatedAsAnyOther) {
    PakFolder* maps = archive.AddFolder("maps");
    AddEntry(archive, maps, "new.txt", "from the archive");
    // With the file planted at the last moment, the result depends on the options alone. Without
    // overwriting it counts as existing (0 written, 1 skipped), with it the file is replaced (1
    // written), and a read-only one is kept and told as a problem.
    const struct {
        const char* name;
        bool overwrite;
        bool readOnly;
        const char* content;
        std::uint32_t written;
        std::uint32_t skippedExisting;
        std::size_t problems;
    } cases[] = {
        {"kept", false, false, "another program's", 0, 1, 0},
        {"replaced", true, false, "from the archive", 1, 0, 0},
        {"read-only, kept", true, true, "another program's", 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting without "out" makes sure that the run itself makes out/maps, which is the case
        // under test. It also removes the read-only file an earlier row may have left.
        fs::remove_all(temp / "out");
        const ExportOptions options = Options(true, c.overwrite);
        bool planted = false;
        // Just before the file is given its name: the directory is made, the look is past.
        FileFaults::Get().SetBeforeOperation([&](FileOperation operation) {
            if (operation != FileOperation::Rename || planted) return;
            // Set before the file is written, so that the hook acts once even if an operation of
            // its own brings it here again.
            planted = true;
            WriteBytes(temp / "out/maps/new.txt", "another program's");
            if (c.readOnly) ::chmod((temp / "out/maps/new.txt").c_str(), 0444);
        });
        const ExportReport report = engine.ExportArchive(options);
        // The hook holds references to `planted` and to the row `c`, so it must be taken out
        // before they go out of scope. Left in place it would also reach into later tests, since
        // the faults are shared by the whole process.
        FileFaults::Get().Reset();
        // Without this check the test could pass while testing nothing: it proves that the file
        // got its name by a rename and that the hook came before it.
        EXPECT_TRUE(planted);
        EXPECT_EQ(report.written, c.written);
        EXPECT_EQ(report.skippedExisting, c.skippedExisting);
        ASSERT_EQ(report.problems.size(), c.problems);
        if (c.problems > 0) {
            EXPECT_EQ(report.problems[0].kind, ExportProblemKind::WriteProtected);
        }
        EXPECT_EQ(ListTree(temp / "out"),
                  (std::vector<std::string>{"maps/", std::string("maps/new.txt=") + c.content}));
    }
}

TEST_F(ExportEngineTest, AFailedWriteLeavesNoFileAndTheRunGoesOn) {
    AddEntry(archive, nullptr, "second.txt", "2");
    AddEntry(archive, nullptr, "first.txt", "1");  // written first
    const ExportOptions options = Options(false, true);
    // An old file must stand where the failing write goes; otherwise the test could not tell
    // whether a failure keeps the old content or loses it.
    WriteBytes(temp / "out/first.txt", "the old first");
    for (const FileOperation operation : {FileOperation::Write, FileOperation::Rename}) {
        SCOPED_TRACE(static_cast<int>(operation));
        FileFaults::Get().Reset();
        // The fault strikes first.txt, which is visited first, and second.txt then goes through.
        // On the second pass second.txt is there already and is written again, as overwriting is
        // on, so the count is 1 both times.
        FileFaults::Get().Arm(operation, 1);
        const ExportReport report = engine.ExportArchive(options);
        FileFaults::Get().Reset();
        EXPECT_EQ(report.written, 1u);
        ASSERT_EQ(report.problems.size(), 1u);
        EXPECT_EQ(report.problems[0].path, "first.txt");
        EXPECT_EQ(report.problems[0].kind, ExportProblemKind::WriteFailed);
        EXPECT_EQ(report.problems[0].reason, "cannot write it: Input/output error");
        // The old file is as it was, the new one whole, and no temporary file is left.
        EXPECT_EQ(ListTree(temp / "out"),
                  (std::vector<std::string>{"first.txt=the old first", "second.txt=2"}));
    }
}

TEST_F(ExportEngineTest, EmptyPartsOfFolderNamesCollapse) {
    // A trailing separator gives an empty last part and a doubled one an empty part in the middle.
    // Both are dropped when the disk path is built, so the folder becomes "maps" and "a/b", and
    // neither counts as a name that leads out of the target.
    AddEntry(archive, archive.AddFolder("maps\\"), "m.txt", "m");
    AddEntry(archive, archive.AddFolder("a\\\\b"), "b.txt", "b");
    const ExportReport report = engine.ExportArchive(Options(true));
    EXPECT_TRUE(report.completed);
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(ListTree(temp / "out"),
              (std::vector<std::string>{"a/", "a/b/", "a/b/b.txt=b", "maps/", "maps/m.txt=m"}));
}

TEST_F(ExportEngineTest, CancelInTheProgressWindowKeepsTheFilesWrittenAndSaysHowMany) {
    PakFolder* maps = archive.AddFolder("maps");
    archive.AddFolder("sounds");
    for (int i = 0; i < 5; ++i) AddEntry(archive, maps, "m" + std::to_string(i) + ".txt", "data");
    struct Case {
        bool useFolderNames;
        // With folder names: pumps 1 and 2 for the start and the title, then two per folder,
        // then one for the second start; without: one for the start, one for the second. Then
        // each entry pumps before it is written and after.
        int cancelFromPump;
        std::uint32_t written;
        bool folderMade;
    };
    // Without folder names pumps 1 and 2 are the two starts, and the first entry has 3 and 4: a
    // cancel from 3 writes nothing, from 4 one file, and from 8, after the third entry, three.
    // With folder names 3 and 4 belong to "sounds", the newest, and 5 and 6 to "maps", so a cancel
    // from 4 comes before maps is made. Pump 7 is the second start, 8 and 9 the first entry.
    const Case cases[] = {
        {false, 3, 0, false}, {false, 4, 1, false}, {false, 5, 1, false}, {false, 8, 3, false},
        {true, 4, 0, false},  {true, 7, 0, true},   {true, 9, 1, true},
    };
    for (const Case& c : cases) {
        fs::remove_all(temp / "out");
        FakeProgressSink sink;
        sink.cancelFromPump = c.cancelFromPump;
        // A new engine for each row with its own sink, so that the pumps are counted from the
        // start. The fixture's sink stays unused until the command runs at the end of the test.
        ExportEngine run(archive, sink, decisions, codec);
        const ExportReport report = run.ExportArchive(Options(c.useFolderNames));
        const std::string label =
            std::to_string(c.useFolderNames) + " pump " + std::to_string(c.cancelFromPump);
        EXPECT_TRUE(report.cancelled) << label;
        EXPECT_FALSE(report.completed) << label;
        EXPECT_EQ(report.written, c.written) << label;
        std::size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(temp / "out"))
            files += entry.is_regular_file();
        EXPECT_EQ(files, c.written) << label;
        EXPECT_EQ(fs::exists(temp / "out" / "maps"), c.folderMade) << label;
        // A cancelled run closes its progress window like any other, as the last thing it does
        // there.
        EXPECT_EQ(sink.calls.back(), "Finish") << label;
    }
    EXPECT_TRUE(prompter.prompts.empty());

    // The list's entries stop the same way (one start, then two pumps per entry).
    FakeProgressSink sink;
    // Pump 1 is the start, 2 and 3 belong to the first entry, and 4 comes before the second is
    // written, so one file is left.
    sink.cancelFromPump = 4;
    ExportEngine list(archive, sink, decisions, codec);
    fs::remove_all(temp / "out");
    const ExportReport fromList = list.ExportFolderFiles(ListPanes(maps, {}), Options(false));
    EXPECT_TRUE(fromList.cancelled);
    EXPECT_EQ(fromList.written, 1u);

    // The command tells how many were written.
    fs::remove_all(temp / "out");
    // Pumps 1 and 2 are the starts, 3 and 4 the first entry, 5 and 6 the second. The cancel thus
    // comes just after the second file, which gives the "2 files" in the message.
    progress.cancelFromPump = 6;
    ExportDialogResult result;
    result.scope = kExportArchive;
    result.targetPath = Target();
    OnExport(engine, prompter, {}, [&](int) { return std::optional<ExportDialogResult>(result); });
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(prompter.prompts[0].text, "Export cancelled: 2 files were written.");
    EXPECT_EQ(prompter.prompts[0].icon, PromptIcon::Information);
    // The report is filled by hand because only the wording is checked here: one file takes the
    // singular "file was".
    ExportReport one;
    one.written = 1;
    EXPECT_EQ(DescribeExportCancel(one), "Export cancelled: 1 file was written.");
}

// Holds the disk writes of threads other than the test's own (the export's workers) from the
// `from`-th on, until Release: a test can then cancel while a worker is inside a file, or while
// the run waits for one. A write held for long is let go, so that a run that never cancels ends.
class WorkerWriteGate {
public:
    // The hook is called on the thread that does the operation and holds `this`. The gate can
    // therefore be neither copied nor moved, and it must stay alive until the export has joined or
    // finished with its workers. Setting it up also clears faults and counts left from before.
    explicit WorkerWriteGate(unsigned from) : m_from(from) {
        FileFaults::Get().Reset();
        FileFaults::Get().SetBeforeOperation([this](FileOperation operation) {
            if (operation != FileOperation::Write || std::this_thread::get_id() == m_testThread) return;
            std::unique_lock<std::mutex> lock(m_mutex);
            // Writes are counted from 1, and those before the `from`-th pass: with 2, the first
            // goes through and the second is held. After Release all pass, including workers that
            // come here for the first time.
            if (++m_writes < m_from || m_released) return;
            ++m_held;
            // While it waits the mutex is free, so other workers can arrive and be held too, and
            // Held and Release can get in from the test's thread. After ten seconds without a
            // release the predicate is still false, the write goes on and the flag stays set for
            // the test to see.
            if (!m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; }))
                m_heldTooLong = true;
            --m_held;
        });
    }
    WorkerWriteGate(const WorkerWriteGate&) = delete;
    WorkerWriteGate& operator=(const WorkerWriteGate&) = delete;
    ~WorkerWriteGate() { FileFaults::Get().Reset(); }

    // The number of workers waiting right now, not of all ever held: it goes down again as they
    // are let go. The test polls it from the pumps to learn when the workers are where it wants
    // them.
    unsigned Held() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_held;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The release is for good: nothing sets the flag back, so one gate serves one run.
        m_released = true;
        m_changed.notify_all();
    }
    bool HeldTooLong() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_heldTooLong;
    }

private:
    const unsigned m_from;
    // The id is taken where the gate is constructed, so the gate must be made on the thread that
    // runs the export. Made elsewhere, it would hold that thread's own writes, and nobody would be
    // left to pump and release them.
    const std::thread::id m_testThread = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    unsigned m_writes = 0;
    unsigned m_held = 0;
    bool m_released = false;
    bool m_heldTooLong = false;
};

// Regular files below `root`, by name relative to it, sorted.
std::vector<std::string> FilesBelow(const fs::path& root) {
    // Leaves out directories and contents, unlike ListTree, since the entries compared here are
    // megabytes long and only the names matter. A temporary file left behind would show up as an
    // extra name.
    std::vector<std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file()) files.push_back(fs::relative(item.path(), root).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

// A cancel is seen at the next entry or piece whatever the run is doing: streaming a large
// entry (on this thread or a worker), waiting for room in the writer's queue, or waiting in
// Finish for the jobs queued. What was not started is never written, a file being streamed is
// dropped unnamed, a whole write in progress ends whole, and the count told is what is on disk.
TEST(ExportCancelTest, CancelStopsTheRunAtTheNextEntryWhateverItWaitsFor) {
    constexpr std::size_t kLarge = 40 * kEntryStreamPiece;  // streamed, not expanded whole
    const std::string twoMiB(std::size_t{2} << 20, 'm');    // written whole, and starts the workers
    // Room is the wait for the budget to let another job into the queue, and Finish the wait for
    // the queued jobs at the end of the run. None stands for the run that streams the large entry
    // on its own thread.
    enum class Wait { None, Room, Finish };
    const struct Case {
        const char* name;
        unsigned workers;
        std::size_t budget;
        bool large;         // the third entry is large; else four 2 MiB entries follow the first two
        Wait wait;          // what the run waits for at the cancel; None: the pumps between pieces
        unsigned holdFrom;  // the workers' first write held
        std::vector<std::string> written;
    } cases[] = {
        {"large entry, one worker", 1, std::size_t{256} << 20, true, Wait::None, 0, {"a.txt", "b.txt"}},
        {"large entry on a worker", 4, std::size_t{256} << 20, true, Wait::Finish, 2, {"a.txt", "b.txt"}},
        // A budget of one byte lets one job at a time: the second waits for room.
        {"queue full", 4, 1, false, Wait::Room, 1, {"a.txt", "b.txt", "e0.bin"}},
        // Two workers hold one job each in their first write; the rest wait in the queue.
        {"jobs queued at Finish",
         2,
         std::size_t{256} << 20,
         false,
         Wait::Finish,
         1,
         {"a.txt", "b.txt", "e0.bin", "e1.bin"}},
    };
    for (const Case& c : cases) {
        TempDir temp;
        PakArchive archive;
        // Added last to first: an archive lists the entry added last first.
        if (c.large) {
            AddEntry(archive, nullptr, "large.bin", std::string(kLarge, 'x'));
        } else {
            // Counts down so that e0 is added last of the four and visited first. With b.txt and
            // a.txt added after them, the run visits a, b, e0, e1, e2, e3, which is what the
            // expected lists and the pumps below build on.
            for (int i = 3; i >= 0; --i) AddEntry(archive, nullptr, "e" + std::to_string(i) + ".bin", twoMiB);
        }
        AddEntry(archive, nullptr, "b.txt", "b");
        AddEntry(archive, nullptr, "a.txt", "a");
        FakeProgressSink sink;
        FakePrompter prompter;
        DesktopTransferDecisions decisions(prompter);
        NameCodec codec;
        ExportEngine engine(archive, sink, decisions, codec);
        engine.SetWorkerCount(c.workers);
        engine.SetMemoryBudget(c.budget);
        ExportOptions options;
        options.target = (temp.path() / "out").string() + "/";
        fs::create_directories(options.target);

        // The gate is made after the archive is built, so that only what the export writes is
        // counted. Without a gate the faults are reset all the same, or the bytes counted at the
        // end would include those of an earlier row.
        std::optional<WorkerWriteGate> gate;
        if (c.holdFrom > 0)
            gate.emplace(c.holdFrom);
        else
            FileFaults::Get().Reset();
        switch (c.wait) {
            case Wait::None:
                // Pump 1 follows the entry's name, pump 2 comes before its first piece.
                sink.countPumpsFrom = "Action large.bin";
                // The count starts at the name of the large entry and not at the start of the run,
                // so the small entries before it do not shift the cancel.
                sink.cancelFromPump = 2;
                break;
            case Wait::Room:
            case Wait::Finish:
                // Pump 1 follows the entry's name. Waiting for room, the next ones are the wait's;
                // for Finish, pump 2 follows the last entry and the later ones are Finish's. The
                // cancel comes at one of those once every worker is held.
                sink.countPumpsFrom = c.large                ? "Action large.bin"
                                      : c.wait == Wait::Room ? "Action e1.bin"
                                                             : "Action e3.bin";
                // Called at each pump on the run's thread, this works as a small state machine
                // with cancelFromPump as its state: 0 means not cancelled yet. The number of
                // writes to wait for is 2 with two workers, which both hold a job, and otherwise
                // 1, since only one job is under way.
                sink.onPump = [&, holding = c.workers == 2 ? 2u : 1u](int pump) {
                    // The held writes go on at the pump after the cancel, once the run has seen
                    // it: let go at the cancel's own pump, a worker could take a queued job
                    // before the run drops them.
                    if (sink.cancelFromPump != 0) {
                        if (pump > sink.cancelFromPump) gate->Release();
                        return;
                    }
                    if (gate->Held() < holding) return;
                    // Pumps before these belong to visiting entries and not to the wait under
                    // test. For Room that is pump 1, for Finish pumps 1 and 2; a cancel there
                    // would test the same as the simple cases. Later pumps are fine too, as the
                    // workers may take a while to reach their writes.
                    if (pump < (c.wait == Wait::Room ? 2 : 3)) return;
                    sink.cancelFromPump = pump;
                };
                break;
        }
        const ExportReport report = engine.ExportArchive(options);
        // Read while the gate still exists. If the run waited without pumping, nobody would call
        // Release, the held write would run into its ten seconds, and this flag would tell, where
        // otherwise the test would hang.
        const bool heldTooLong = gate && gate->HeldTooLong();
        // Must be read before the gate goes, because its destructor resets the faults and with
        // them the count of bytes.
        const std::uint64_t bytesWritten = FileFaults::Get().GetBytesWritten();
        gate.reset();
        FileFaults::Get().Reset();

        EXPECT_TRUE(report.cancelled) << c.name;
        EXPECT_FALSE(heldTooLong) << c.name;  // the run never sat in a wait that did not pump
        const std::vector<std::string> onDisk = FilesBelow(temp.path() / "out");
        // The names show which jobs were already begun: a write held at the cancel ends whole and
        // its file counts, as e0.bin does with a full queue. Jobs still queued leave nothing, so
        // e2.bin and e3.bin are missing in the last row.
        EXPECT_EQ(onDisk, c.written) << c.name;
        EXPECT_EQ(report.written, onDisk.size()) << c.name;
        EXPECT_EQ(DescribeExportCancel(report),
                  "Export cancelled: " + std::to_string(onDisk.size()) + " files were written.")
            << c.name;
        EXPECT_TRUE(report.problems.empty()) << c.name;
        // The large entry was left within its first pieces.
        if (c.large) {
            // The entry is 40 pieces long, so fewer than 4 written means the cancel was seen while
            // streaming and not after the whole entry had been written and thrown away.
            EXPECT_LT(bytesWritten, 4 * kEntryStreamPiece) << c.name;
        }
    }
}

TEST_F(ExportEngineTest, CommandTellsOfEntriesNotWrittenInOneMessage) {
    AddEntry(archive, nullptr, "..\\up.txt", "u");
    // Eleven damaged entries and one with a name that leads out make twelve, more than the message
    // lists one by one. Problems of both kinds share one message and one count.
    for (int i = 0; i < 11; ++i)
        AddShortExpandingEntry(archive, nullptr, "s" + std::to_string(i), "four", 5000);
    AddEntry(archive, nullptr, "fine.txt", "f");
    ExportDialogResult result;
    result.scope = kExportArchive;
    result.targetPath = Target();
    OnExport(engine, prompter, {}, [&](int) { return std::optional<ExportDialogResult>(result); });
    EXPECT_EQ(ListTree(temp / "out"), std::vector<std::string>{"fine.txt=f"});
    ASSERT_EQ(prompter.prompts.size(), 1u);
    const std::string damaged =
        ": its data is damaged: it cannot be expanded to the 5000 bytes its record gives\n";
    std::string expected = "ERROR: 12 file(s) were not exported:\n";
    for (int i = 10; i > 0; --i) expected += "s" + std::to_string(i) + damaged;  // list order: newest first
    expected += "... and 2 more";
    EXPECT_EQ(prompter.prompts[0].text, expected);
    EXPECT_EQ(prompter.prompts[0].buttons, PromptButtons::Ok);
    EXPECT_EQ(prompter.prompts[0].icon, PromptIcon::Exclamation);
}

TEST_F(ExportEngineTest, CommandMessageShowsControlCharactersOfNamesAsStandIns) {
    // A line feed in a name would fake a line of the message: another entry that was written.
    AddShortExpandingEntry(archive, nullptr, "bad\nfine.txt written\x1B", "four", 5000);
    ExportDialogResult result;
    result.scope = kExportArchive;
    result.targetPath = Target();
    OnExport(engine, prompter, {}, [&](int) { return std::optional<ExportDialogResult>(result); });
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(prompter.prompts[0].text,
              "ERROR: 1 file(s) were not exported:\nbad\u240Afine.txt written\u241B: its data is damaged: "
              "it cannot be expanded to the 5000 bytes its record gives");
}

TEST_F(ExportEngineTest, NamesThatLeadOutOfTheTargetAreSkipped) {
    // Unlike the others, this entry has a harmless name of its own and is refused for its
    // folder's. It is the one that can be written once folder names are left out.
    PakFolder* escape = archive.AddFolder("..\\x");
    AddEntry(archive, escape, "in-escape.txt", "e");
    AddEntry(archive, nullptr, "..\\up.txt", "u");
    AddEntry(archive, nullptr, "/abs.txt", "a");
    AddEntry(archive, nullptr, "c:drive.txt", "c");
    AddEntry(archive, nullptr, "fine.txt", "f");
    {
        const ExportReport report = engine.ExportArchive(Options(true));
        EXPECT_EQ(ListTree(temp / "out"), std::vector<std::string>{"fine.txt=f"});
        // This is where "..\\x" would lead: out/../x is a directory beside the target. Listing
        // "out" alone could not show it.
        EXPECT_FALSE(fs::exists(temp / "x"));
        ASSERT_EQ(report.problems.size(), 4u);
        for (const ExportProblem& problem : report.problems)
            EXPECT_EQ(problem.kind, ExportProblemKind::UnsafeName) << problem.path;
        std::vector<std::string> paths;
        for (const ExportProblem& problem : report.problems) paths.push_back(problem.path);
        EXPECT_EQ(paths, (std::vector<std::string>{"c:drive.txt", "/abs.txt", "..\\up.txt",
                                                   "..\\x\\in-escape.txt"}));
        // The folder is left out before it is announced, so no progress text speaks of making it.
        // The entries below it are told as problems, each under its full path.
        EXPECT_EQ(std::count(progress.calls.begin(), progress.calls.end(), "Action ..\\x"), 0);
    }
    fs::remove_all(temp / "out");
    engine.ExportArchive(Options(false));  // without folder names the folder's entries are harmless
    EXPECT_EQ(ListTree(temp / "out"), (std::vector<std::string>{"fine.txt=f", "in-escape.txt=e"}));
    EXPECT_EQ(ListTree(temp.path()).size(), 3u);  // out/ and its two files, nothing beside it
}

TEST_F(ExportEngineTest, NamesAreConvertedFromTheCodePageAndBackslashesNest) {
    // The archive holds names as single bytes in windows-1252, where 0xE9 is é, and the disk gets
    // them in UTF-8. The backslash stays a separator through the conversion and becomes a
    // directory level.
    PakFolder* folder = archive.AddFolder("caf\xE9\\d\xFCr");
    AddEntry(archive, folder, "na\xEFve.txt", "n");
    engine.ExportArchive(Options(true));
    EXPECT_EQ(ListTree(temp / "out"), (std::vector<std::string>{"caf\u00e9/", "caf\u00e9/d\u00fcr/",
                                                                "caf\u00e9/d\u00fcr/na\u00efve.txt=n"}));
    // The progress text is converted as well but keeps the backslash of the archive's name. Index
    // 3 is the first folder: before it come the create, the start and the title.
    EXPECT_EQ(progress.CallsWithoutPumps().at(3), "Action caf\u00e9\\d\u00fcr");
}

TEST_F(ExportEngineTest, PathTooLongForTheFileSystemIsReportedNotTruncated) {
    // 255 archive bytes become 510 bytes of UTF-8: more than one directory level can hold.
    const std::string longName(255, '\xE9');
    AddEntry(archive, nullptr, longName, "long");
    AddEntry(archive, nullptr, "short.txt", "s");
    const ExportReport report = engine.ExportArchive(Options(false));
    EXPECT_TRUE(report.completed);
    // Counted apart from the other problems, and told by the engine itself in a message of its
    // own, after the progress window has closed. The run still counts as completed because the
    // other entry was written.
    EXPECT_EQ(report.skippedTooLong, 1u);
    EXPECT_EQ(ListTree(temp / "out"), std::vector<std::string>{"short.txt=s"});
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(prompter.prompts[0].text,
              "ERROR: 1 file(s) were not exported because their disk paths are too long!");
    EXPECT_EQ(prompter.prompts[0].icon, PromptIcon::Exclamation);
    EXPECT_EQ(prompter.lastProgressCall, std::vector<std::string>{"Finish"});
}

TEST_F(ExportEngineTest, FolderDirectoryTooLongForTheFileSystemStopsTheRunWithItsMessage) {
    // The same 510 bytes as a folder name. For a file this costs one entry, but a directory that
    // cannot be made ends the run, in the tree worker as well as in the list worker, so two runs
    // give two messages and nothing on disk.
    PakFolder* folder = archive.AddFolder(std::string(255, '\xE9').c_str());
    AddEntry(archive, folder, "a.txt", "a");
    const ExportReport tree = engine.ExportArchive(Options(true));
    EXPECT_FALSE(tree.completed);
    const ExportReport list = engine.ExportFolderFiles(ListPanes(folder, {}), Options(true));
    EXPECT_FALSE(list.completed);
    ASSERT_EQ(prompter.prompts.size(), 2u);
    for (const RecordedPrompt& prompt : prompter.prompts)
        EXPECT_EQ(prompt.text, "ERROR: Failed to create directory structure!");
    EXPECT_TRUE(fs::is_empty(temp / "out"));
}

TEST_F(ExportEngineTest, CommandBeepsOnAnEmptyArchiveWithoutShowingTheDialog) {
    bool shown = false;
    // Returning no result means the dialog was cancelled. Here the callback must not be reached at
    // all: the command beeps and leaves first.
    OnExport(engine, prompter, {}, [&](int) {
        shown = true;
        return std::optional<ExportDialogResult>{};
    });
    EXPECT_FALSE(shown);
    EXPECT_EQ(prompter.beeps, 1);
    EXPECT_FALSE(IsExportEnabled(archive));
    // One folder without any file is enough to enable the command, so "empty" means neither files
    // nor folders.
    archive.AddFolder("x");
    EXPECT_TRUE(IsExportEnabled(archive));
}

TEST_F(ExportEngineTest, CommandPresetsTheScopeFromTheList) {
    PakFolder* folder = archive.AddFolder("f");
    AddEntry(archive, folder, "a.txt", "a");
    AddEntry(archive, folder, "b.txt", "b");
    const struct {
        // The preset follows from the rows: 0 if one is selected, 1 if there are rows but none is
        // selected, 2 if there are none. The rows are b.txt, a.txt, so {false, true} selects
        // a.txt.
        ExportPanes panes;
        int preset;
    } cases[] = {
        {ListPanes(folder, {false, true}), 0},
        {ListPanes(folder, {false, false}), 1},
        {ListPanes(nullptr, {}), 2},  // the root holds no file: empty list
        {[&] {
             // Has a selected row, which alone would give 0, but no file list. The preset is 2, so
             // the missing list outweighs the selection.
             ExportPanes panes = ListPanes(folder, {true});
             panes.hasFileList = false;
             return panes;
         }(),
         2},
    };
    for (const auto& c : cases) {
        // Starts at a value that is no preset, so a dialog that was not shown fails the comparison
        // and cannot pass as scope 0.
        int seen = -1;
        OnExport(engine, prompter, c.panes, [&](int preset) {
            seen = preset;
            return std::optional<ExportDialogResult>{};  // Cancel: nothing runs
        });
        EXPECT_EQ(seen, c.preset);
        EXPECT_EQ(GetExportScopePreset(c.panes), c.preset);
    }
    EXPECT_TRUE(progress.calls.empty());
    // Options is not called in this test, so "out" would only exist if the command had made it. A
    // cancelled dialog must not leave a target directory behind.
    EXPECT_FALSE(fs::exists(temp / "out"));
}

TEST_F(ExportEngineTest, CommandNormalisesTheTargetAndRunsTheChosenScope) {
    PakFolder* folder = archive.AddFolder("f");
    AddEntry(archive, folder, "a.txt", "a");
    AddEntry(archive, nullptr, "r.txt", "r");
    // The target is given once without and once with its separator, and both must come to the
    // same. The length of the suffix names the directory, t0 and t1, so the second pass does not
    // find the files of the first. The levels "new" and "deep" are missing at first and are made
    // on the way.
    for (const std::string& suffix : {std::string(), std::string("/")}) {
        ExportDialogResult result;
        result.scope = 3;
        result.useFolderNames = true;
        result.targetPath =
            (temp.path() / "new" / "deep" / ("t" + std::to_string(suffix.size()))).string() + suffix;
        const std::optional<ExportReport> report = RunExportCommand(engine, prompter, {}, result);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->written, 2u);
        EXPECT_EQ(ListTree(temp / "new/deep" / ("t" + std::to_string(suffix.size()))),
                  (std::vector<std::string>{"f/", "f/a.txt=a", "r.txt=r"}));
    }
    ExportDialogResult listed;
    // This scope takes the rows of the list, so r.txt from the root stays out. None of the rows is
    // selected, and all are exported.
    listed.scope = 1;
    listed.targetPath = Target();
    const std::optional<ExportReport> report =
        RunExportCommand(engine, prompter, ListPanes(folder, {}), listed);
    ASSERT_TRUE(report);
    EXPECT_EQ(ListTree(temp / "out"), std::vector<std::string>{"a.txt=a"});
}

TEST_F(ExportEngineTest, CommandTellsWhenTheTargetCannotBeMade) {
    AddEntry(archive, nullptr, "r.txt", "r");
    WriteBytes(temp / "file", "x");
    // Two ways to fail: an empty target, which MakeExportOptions turns into "/", a path
    // CreateDirectoryPath refuses, and a target that is a plain file.
    for (const std::string& target : {std::string(), (temp / "file").string()}) {
        prompter.prompts.clear();
        ExportDialogResult result;
        result.scope = 3;
        result.targetPath = target;
        // The command returns no report here, which sets it apart from a run that started and
        // failed: that one gives a report with completed false. No progress call is made either.
        EXPECT_FALSE(RunExportCommand(engine, prompter, {}, result)) << target;
        ASSERT_EQ(prompter.prompts.size(), 1u);
        EXPECT_EQ(prompter.prompts[0].text, "ERROR: The Target directory could not be created!");
        EXPECT_EQ(prompter.prompts[0].icon, PromptIcon::Exclamation);
    }
    EXPECT_TRUE(progress.calls.empty());
}

TEST(ExportOptionsTest, FilterOnlyWithTypeOnAndATypeGiven) {
    // Ticking the option without giving a type must mean no filter. An empty filter string would
    // look for entries with an empty type and leave out nearly all of them.
    const struct {
        bool onlyType;
        std::string type;
        std::optional<std::string> filter;
    } cases[] = {{true, "txt", "txt"}, {true, "", std::nullopt}, {false, "txt", std::nullopt}};
    for (const auto& c : cases) {
        ExportDialogResult result;
        result.onlyType = c.onlyType;
        result.fileType = c.type;
        EXPECT_EQ(MakeExportOptions(result).typeFilter, c.filter);
    }
    ExportDialogResult result;
    // A separator is added only where the path does not end in one, so the empty path becomes "/"
    // and "/a/" stays as it is.
    EXPECT_EQ(MakeExportOptions(result).target, "/");
    result.targetPath = "/a/";
    EXPECT_EQ(MakeExportOptions(result).target, "/a/");
}

}  // namespace

namespace {

// What one run left on disk and told its caller, in a form that can be compared. A run with
// workers must match the serial one in every field, so the order of the lists counts as well as
// their content.
struct ExportRecord {
    std::vector<std::string> tree;
    std::vector<std::string> progressCalls;
    std::vector<std::string> prompts;
    std::vector<std::string> problems;
    std::vector<std::string> toldWritten;  // what the callback heard, in order
    bool completed = false;
    std::uint32_t written = 0, skippedExisting = 0, skippedTooLong = 0;
};

// A buffer that cannot have the memory it is asked for, at reading or at expanding.
class StarvedBuffer : public PakBuffer {
public:
    explicit StarvedBuffer(bool atExpansion) : m_atExpansion(atExpansion) {}
    bool Allocate(std::uint32_t count, bool zeroFill) override {
        if (m_atExpansion) return PakBuffer::Allocate(count, zeroFill);
        // Gives back what the buffer held, so that it is empty after the failure. errno is set
        // because that is how a real allocation tells the lack of memory, and it is what sets this
        // failure apart from damaged data.
        Free();
        errno = ENOMEM;
        return false;
    }
    bool Uncompress() override {
        // Only a compressed buffer needs memory for expanding, so an uncompressed one goes on to
        // the real method even when this buffer is set to fail.
        if (!m_atExpansion || !IsCompressed()) return PakBuffer::Uncompress();
        errno = ENOMEM;
        return false;
    }

private:
    bool m_atExpansion;
};

TEST(ExportWriterTest, ALackOfMemoryIsToldAsSuchNeverAsDamage) {
    TempDir temp;
    PakArchive archive;
    const PakFile* entry = AddEntry(archive, nullptr, "sound.wav", std::string(100000, 'a'), 6);
    // The case "expanding" depends on this: an entry stored raw would pass through Uncompress
    // without the failure, and the outcome would not be OutOfMemory.
    ASSERT_TRUE(entry->IsCompressed());
    ExportJob job;
    job.entry = entry;
    job.directory = std::make_shared<const FileHandle>(OpenDirectory(temp.path()));
    job.leaf = "sound.wav";
    job.diskPath = (temp / "sound.wav").string();
    for (const bool atExpansion : {false, true}) {
        SCOPED_TRACE(atExpansion ? "expanding" : "reading");
        StarvedBuffer buffer(atExpansion);
        const ExportOutcome outcome = TransferEntry(archive, job, buffer);
        EXPECT_EQ(outcome.kind, ExportOutcome::Kind::OutOfMemory);
        EXPECT_FALSE(fs::exists(temp / "sound.wav"));
    }
    // The same job succeeds with an ordinary buffer, which shows that the two failures came from
    // the memory alone and left nothing in the job, the archive or the directory that stands in
    // the way.
    PakBuffer enough;
    EXPECT_EQ(TransferEntry(archive, job, enough).kind, ExportOutcome::Kind::Written);
    EXPECT_EQ(ReadBytes(temp / "sound.wav"), std::string(100000, 'a'));
}

TEST(ExportWorkersTest, RunsWithWorkersLeaveTheSameFilesAndReportAsSerialRuns) {
    TempDir temp;
    PakArchive archive;
    std::string text;
    for (int i = 0; i < 400; ++i) text += "row " + std::to_string(i * 37 % 911) + "\n";
    std::string large;
    for (int i = 0; large.size() < 400000; ++i) large += "wide row " + std::to_string(i * 7 % 1013) + "\n";
    PakFolder* maps = archive.AddFolder("maps");
    PakFolder* sub = archive.AddFolder("maps\\sub");
    PakFolder* snd = archive.AddFolder("snd");
    // Without folder names both land at one path: the large one is visited first (the list holds
    // the newest first, so these come last, when the workers are running), and a write of it that
    // ended after the small one's would leave the wrong file.
    AddEntry(archive, nullptr, "order.txt", "small, visited last");
    // At least 1,200,000 bytes to expand against a few for the other order.txt. A worker would
    // still be busy with this one when the small one is ready, so the order on disk holds only if
    // writes to one path wait for each other.
    AddEntry(archive, maps, "order.txt", large + large + large, 9);
    // The cast is needed because a braced list must have one element type, and a bare nullptr is
    // not a PakFolder*. The null folder is the root.
    for (PakFolder* folder : {maps, sub, snd, static_cast<PakFolder*>(nullptr)}) {
        for (int i = 0; i < 40; ++i)
            AddEntry(archive, folder, "f" + std::to_string(i) + ".txt",
                     text.substr(static_cast<std::size_t>(i)), i % 3 == 0 ? 0 : 6);
        // The same disk path for every folder when folder names are left out.
        AddEntry(archive, folder, "same.txt", "same from " + std::to_string(archive.GetFileCount()), 6);
    }
    AddEntry(archive, maps, "large.txt", large, 6);

    AddEntry(archive, sub, "larger.txt", large + large, 9);
    // Two records of one name in one folder: the later visit decides what the disk ends with.
    AddEntry(archive, maps, "twice.txt", "first of two");
    // The newest is visited first. With overwriting, "first of two" is therefore what remains on
    // disk; without it, "second of two" is written and the other is skipped.
    AddEntry(archive, maps, "twice.txt", "second of two", 6);
    AddShortExpandingEntry(archive, sub, "short.bin", "four", 5000);
    AddShortExpandingEntry(archive, maps, "bad.bin", "five", 5001);
    AddEntry(archive, snd, "empty.bin", "");
    AddEntry(archive, nullptr, "..\\escape.txt", "never written");

    const struct {
        const char* name;
        bool useFolderNames;
        bool overwrite;
        bool listScope;  // the files listed in maps instead of the whole archive
    } cases[] = {
        {"folders", true, false, false},    {"folders, overwrite", true, true, false},
        {"flat", false, false, false},      {"flat, overwrite", false, true, false},
        {"listed files", true, true, true},
    };
    // The first run is the serial one the others must match.
    const struct {
        unsigned workers;
        std::size_t budget;
    } runs[] = {{1, 0}, {4, std::size_t{256} << 20}, {4, 1}, {16, 100000}};
    // The budgets press the queue in different ways: 256 MiB holds everything at once, 1 byte lets
    // one job through at a time, and 100000 bytes is less than large.txt alone needs. None of this
    // may show in the result.
    for (const auto& c : cases) {
        ExportRecord records[std::size(runs)];
        for (std::size_t run = 0; run < std::size(runs); ++run) {
            const fs::path target = temp / ("out-" + std::to_string(run));
            // Each run needs the same start, so the target is built anew with the same two files
            // and the link. f3.txt in maps is met when folder names are used, f4.txt in the target
            // when the root's files or flat runs go there.
            fs::remove_all(target);
            fs::create_directories(target / "maps");
            WriteBytes(target / "maps/f3.txt", "already there");
            WriteBytes(target / "f4.txt", "already there too");
            // A link where the folder's directory would be: nothing is written through it.
            fs::create_directories(temp / "elsewhere");
            fs::create_directory_symlink(temp / "elsewhere", target / "snd");

            FakeProgressSink progress;
            FakePrompter prompter;
            DesktopTransferDecisions decisions(prompter);
            NameCodec codec;
            ExportEngine engine(archive, progress, decisions, codec);
            engine.SetWorkerCount(runs[run].workers);
            engine.SetMemoryBudget(runs[run].budget);
            ExportOptions options;
            options.target = target.string() + "/";
            options.useFolderNames = c.useFolderNames;
            options.overwrite = c.overwrite;
            ExportRecord& record = records[run];
            // The order in which the entries are told is part of the comparison, so it has to
            // follow the visits and not the moment at which some worker finished. Entries in the
            // root have no folder name, hence the check for null.
            options.written = [&](const PakFile* entry) {
                const char* folder = archive.GetFolderName(entry->GetFolder());
                record.toldWritten.push_back(std::string(folder ? folder : "") + "|" +
                                             archive.GetFileName(entry));
            };
            ExportReport report;
            if (c.listScope) {
                ExportPanes panes;
                panes.currentFolder = maps;
                panes.selectedPath = "maps";
                for (PakFile* file = archive.GetFirstFileInFolder(maps); file;
                     file = archive.GetNextFileInFolder(file))
                    panes.listItems.push_back({file, false});
                report = engine.ExportFolderFiles(panes, options);
            } else {
                report = engine.ExportArchive(options);
            }
            record.tree = ListTree(target);
            // A run of pumps counts as one: a wait for the workers pumps for as long as it lasts.
            for (const std::string& call : progress.calls) {
                if (call != "Pump" || record.progressCalls.empty() || record.progressCalls.back() != "Pump")
                    record.progressCalls.push_back(call);
            }
            for (const RecordedPrompt& prompt : prompter.prompts) record.prompts.push_back(prompt.text);
            for (const ExportProblem& problem : report.problems)
                record.problems.push_back(problem.path + " " +
                                          std::to_string(static_cast<int>(problem.kind)) + " " +
                                          problem.reason);
            record.completed = report.completed;
            record.written = report.written;
            record.skippedExisting = report.skippedExisting;
            record.skippedTooLong = report.skippedTooLong;
            EXPECT_TRUE(fs::is_empty(temp / "elsewhere")) << c.name;
        }
        EXPECT_GT(records[0].written, 32u) << c.name;  // enough for the workers to start
        // Keeps the comparison of problems from passing on empty lists. In the list scope it is
        // bad.bin that provides one, as the short.bin lies in another folder.
        EXPECT_FALSE(records[0].problems.empty()) << c.name;
        for (std::size_t run = 1; run < std::size(runs); ++run) {
            const std::string what = std::string(c.name) + ", " + std::to_string(runs[run].workers) +
                                     " workers, budget " + std::to_string(runs[run].budget);
            EXPECT_EQ(records[run].tree, records[0].tree) << what;
            EXPECT_EQ(records[run].progressCalls, records[0].progressCalls) << what;
            EXPECT_EQ(records[run].prompts, records[0].prompts) << what;
            EXPECT_EQ(records[run].problems, records[0].problems) << what;
            EXPECT_EQ(records[run].toldWritten, records[0].toldWritten) << what;
            EXPECT_EQ(records[run].completed, records[0].completed) << what;
            EXPECT_EQ(records[run].written, records[0].written) << what;
            EXPECT_EQ(records[run].skippedExisting, records[0].skippedExisting) << what;
            EXPECT_EQ(records[run].skippedTooLong, records[0].skippedTooLong) << what;
        }
    }
}

// More jobs than the writer queues at once, in more directories than it holds open at once, the
// entries of each directory visited one after another as a loaded archive gives them: the
// workers spread over directories and wait for one another, and the disk and the report still
// come out as a serial run leaves them.
TEST(ExportWorkersTest, ManyDirectoriesAndManyEntriesEachMatchASerialRun) {
    TempDir temp;
    PakArchive archive;
    // 9000 entries in all. Numbers 0, 25, 50 and 75 of each folder are called same.txt, so paths
    // collide four times within a folder, and 360 times at one path when folder names are left
    // out.
    constexpr int kFolders = 90, kEntries = 100;
    for (int f = 0; f < kFolders; ++f) {
        PakFolder* folder = archive.AddFolder(("d" + std::to_string(f)).c_str());
        for (int i = 0; i < kEntries; ++i) {
            // Without folder names every "same" entry goes to one path: the last visit's stays.
            const std::string name = i % 25 == 0 ? "same.txt" : "f" + std::to_string(i) + ".txt";
            AddEntry(archive, folder, name, std::to_string(f) + "/" + std::to_string(i), i % 2 ? 6 : 0);
        }
    }
    for (const bool useFolderNames : {true, false}) {
        for (const bool overwrite : {false, true}) {
            const std::string what =
                std::string(useFolderNames ? "folders" : "flat") + (overwrite ? ", overwrite" : "");
            ExportRecord records[2];
            const unsigned workers[] = {1, 16};
            for (int run = 0; run < 2; ++run) {
                const fs::path target = temp / ("out-" + std::to_string(run));
                fs::remove_all(target);
                // One file stands in the way for each layout: d7/f3.txt with folder names and
                // f3.txt without.
                fs::create_directories(target / "d7");
                WriteBytes(target / "d7/f3.txt", "already there");
                WriteBytes(target / "f3.txt", "already there too");
                FakeProgressSink progress;
                FakePrompter prompter;
                DesktopTransferDecisions decisions(prompter);
                NameCodec codec;
                ExportEngine engine(archive, progress, decisions, codec);
                engine.SetWorkerCount(workers[run]);
                ExportOptions options;
                options.target = target.string() + "/";
                options.useFolderNames = useFolderNames;
                options.overwrite = overwrite;
                ExportRecord& record = records[run];
                options.written = [&](const PakFile* entry) {
                    // No check for null here, as every entry of this archive lies in a folder.
                    record.toldWritten.push_back(std::string(archive.GetFolderName(entry->GetFolder())) +
                                                 "|" + archive.GetFileName(entry));
                };
                const ExportReport report = engine.ExportArchive(options);
                record.tree = ListTree(target);
                record.completed = report.completed;
                record.written = report.written;
                record.skippedExisting = report.skippedExisting;
                EXPECT_TRUE(report.problems.empty()) << what;
            }
            EXPECT_TRUE(records[0].completed) << what;
            // No entry may get lost: each is either written or skipped. Without overwriting,
            // folder names give 97 different names in 90 folders, less the one already there, so
            // 8729 written and 271 skipped. Flat runs have 97 paths, one of them taken, so 96
            // written and 8904 skipped.
            EXPECT_EQ(records[0].written + records[0].skippedExisting,
                      static_cast<std::uint32_t>(kFolders * kEntries))
                << what;
            EXPECT_EQ(records[1].tree, records[0].tree) << what;
            EXPECT_EQ(records[1].toldWritten, records[0].toldWritten) << what;
            EXPECT_EQ(records[1].completed, records[0].completed) << what;
            EXPECT_EQ(records[1].written, records[0].written) << what;
            EXPECT_EQ(records[1].skippedExisting, records[0].skippedExisting) << what;
        }
    }
}

}  // namespace
