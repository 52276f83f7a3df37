// The import run and command: counting, folders from directories, matching, messages and their answers.
#include "transfer/ImportEngine.h"

#include "archive/FileServices.h"
#include "document/NameCodec.h"
#include "tests/TestSupport.h"
#include "tests/core/Fakes.h"
#include "tests/core/TransferFixtures.h"
#include "ui/DesktopTransfer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The order of the members matters, because they are built in the order of declaration: decisions
// takes the prompter, and the engine takes the archive, progress, decisions and codec. The engine
// must stay below all of them.
class ImportEngineTest : public ::testing::Test {
protected:
    TempDir temp;
    PakArchive archive;
    FakeProgressSink progress;
    FakePrompter prompter;
    DesktopTransferDecisions decisions{prompter};
    NameCodec codec;
    int modifiedCalls = 0;
    std::vector<std::string> events;  // hooks and finish, in order
    // The first hook counts and the second writes a line to events, so tests can check how often
    // each is called. The last two are empty, and the engine has to run without them.
    ImportEngine engine{
        archive, progress, decisions, codec,
        ImportHooks{[this] { ++modifiedCalls; }, [this] { events.push_back("update views"); }, {}, {}}};

    // FileFaults is one object shared by the whole program, so a fault still armed at the end of a
    // test would strike in the next one.
    void TearDown() override { FileFaults::Get().Reset(); }

    std::string Disk(const std::string& relative) const { return (temp.path() / relative).string(); }
    // The sources are given relative to the temporary directory. intoRoot is left at its default,
    // and tests that import into the current folder set it themselves. Level 0 stores the data
    // uncompressed.
    ImportRequest Request(std::vector<std::string> sources, bool includeSubfolders = true,
                          bool replace = false, int level = 0) const {
        ImportRequest request;
        for (std::string& source : sources) request.sources.push_back(Disk(source));
        request.includeSubfolders = includeSubfolders;
        request.replaceExisting = replace;
        request.level = level;
        return request;
    }
    // "folder|name=content" for every entry ("" folder for the root), and "folder/" for every folder, sorted.
    std::vector<std::string> Contents() {
        std::vector<std::string> items;
        for (PakFolder* folder = archive.GetFirstFolder(); folder; folder = archive.GetNextFolder(folder))
            items.push_back(std::string(archive.GetFolderName(folder)) + "/");
        for (PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file)) {
            // An entry in the root has no folder, so its line begins with the bar.
            const std::string folder = file->GetFolder() ? archive.GetFolderName(file->GetFolder()) : "";
            items.push_back(folder + "|" + archive.GetFileName(file) + "=" + EntryBytes(archive, file));
        }
        // Sorted by byte value, "/" comes before "\" and "|" after both. That is why maps/ stands
        // before maps\empty/, maps|a.txt after them, and the root's entries last in the expected
        // lists.
        std::sort(items.begin(), items.end());
        return items;
    }
    std::vector<std::string> PromptTexts() const {
        std::vector<std::string> texts;
        for (const RecordedPrompt& prompt : prompter.prompts) texts.push_back(prompt.text);
        return texts;
    }
    // The number of times the bar moved on. Files that are skipped or fail are expected to step as
    // well, or the bar would stop short of its end.
    int Steps() const {
        return static_cast<int>(std::count(progress.calls.begin(), progress.calls.end(), "Step"));
    }
};

TEST_F(ImportEngineTest, CountsWhatAnImportVisits) {
    WriteBytes(temp / "src/a.txt", "a");
    WriteBytes(temp / "src/.profile", "p");
    WriteBytes(temp / "src/.svn/entries", "s");
    WriteBytes(temp / "src/sub/b.txt", "b");
    WriteBytes(temp / "src/sub/deeper/c.txt", "c");
    // The link leads back to the directory being counted, so a count that followed it would go
    // round in a circle.
    fs::create_directory_symlink(temp / "src", temp / "src/sub/loop");
    fs::create_symlink(temp / "src/a.txt", temp / "src/link.txt");
    const struct {
        std::string path;
        bool includeSubfolders;
        std::uint64_t count;
    } cases[] = {
        {Disk("src"), false, 2},  // a.txt and the link to a file
        {Disk("src"), true, 4},   // the link to a directory is not followed
        {Disk("src") + "/", true, 4}, {Disk("src/sub"), true, 2}, {Disk("missing"), true, 0}, {"", true, 0},
    };
    // For src without subfolders a.txt and link.txt count. With subfolders sub/b.txt and
    // sub/deeper/c.txt join them, which makes 4. Names that begin with a dot are left out, and a
    // missing or empty path counts as 0.
    for (const auto& c : cases) EXPECT_EQ(CountDiskFiles(c.path, c.includeSubfolders), c.count) << c.path;
}

TEST_F(ImportEngineTest, DirectoryTreeBecomesNestedFoldersAndDotNamesAreLeftOut) {
    WriteBytes(temp / "mods/maps/a.txt", "a");
    WriteBytes(temp / "mods/maps/.profile", "p");
    WriteBytes(temp / "mods/maps/.svn/x", "x");
    WriteBytes(temp / "mods/maps/sub/deep/b.txt", "b");
    // No file lies in it, so the folder has to come from the directory itself and not from the
    // path of some file.
    fs::create_directories(temp / "mods/maps/empty");
    WriteBytes(temp / "top.txt", "top");

    const ImportReport report = engine.RunImport(Request({"mods/maps", "top.txt"}), nullptr, "");
    EXPECT_TRUE(report.ran);
    EXPECT_TRUE(report.modified);
    // a.txt, b.txt and top.txt. The two names that begin with a dot are neither imported nor
    // reported.
    EXPECT_EQ(report.imported, 3u);
    EXPECT_EQ(Contents(),
              (std::vector<std::string>{"maps/", "maps\\empty/", "maps\\sub/", "maps\\sub\\deep/",
                                        "maps\\sub\\deep|b.txt=b", "maps|a.txt=a", "|top.txt=top"}));
    // Pumps are taken out, as the positions checked below should not depend on how often the
    // window is pumped.
    const std::vector<std::string> calls = progress.CallsWithoutPumps();
    EXPECT_EQ(calls.front(), "Create");
    // The window shows the title while the sources are listed, then the bar over the count.
    EXPECT_EQ(calls.at(1), "Title Importing");
    EXPECT_EQ(calls.at(2), "Start Importing 3");
    EXPECT_EQ(calls.back(), "Finish");
    EXPECT_EQ(Steps(), 3);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Action top.txt"), calls.end());
    EXPECT_EQ(modifiedCalls, 2);  // once per completed source
    // The views are refreshed once for the whole run, although the modified hook is called for
    // each completed source.
    EXPECT_EQ(events, std::vector<std::string>{"update views"});
    EXPECT_TRUE(prompter.prompts.empty());
}

TEST_F(ImportEngineTest, WithoutSubfoldersOnlyTheDirectFilesCome) {
    WriteBytes(temp / "maps/a.txt", "a");
    WriteBytes(temp / "maps/sub/b.txt", "b");
    engine.RunImport(Request({"maps"}, false), nullptr, "");
    EXPECT_EQ(Contents(), (std::vector<std::string>{"maps/", "maps|a.txt=a"}));
    // The count follows the same rule as the walk. If sub/b.txt were counted the bar would run to
    // 2 and stop halfway.
    EXPECT_EQ(progress.CallsWithoutPumps().at(2), "Start Importing 1");
}

TEST_F(ImportEngineTest, IntoTheCurrentFolderOrAPathOnlyNode) {
    WriteBytes(temp / "maps/sub/b.txt", "b");
    WriteBytes(temp / "f.txt", "f");
    PakFolder* data = archive.AddFolder("data");
    ImportRequest request = Request({"maps", "f.txt"});
    // With this off the run uses the folder and path passed beside the request.
    request.intoRoot = false;
    engine.RunImport(request, data, "data");
    EXPECT_EQ(Contents(), (std::vector<std::string>{"data/", "data\\maps/", "data\\maps\\sub/",
                                                    "data\\maps\\sub|b.txt=b", "data|f.txt=f"}));

    PakArchive other;
    other.AddFolder("a\\b");
    ImportEngine onOther(other, progress, decisions, codec);
    // Only a\b has a record, so a is passed as the marker and its path tells where the files go.
    // The run has to make a record for a before f.txt can lie in it.
    onOther.RunImport(request, PathOnlyFolderMarker(), "a");
    ASSERT_NE(other.FindFolder("a"), nullptr);
    EXPECT_NE(other.FindFileInFolder("f.txt", other.FindFolder("a")), nullptr);
    EXPECT_NE(other.FindFolder("a\\maps\\sub"), nullptr);

    request.intoRoot = true;  // the target choice wins over the current folder
    PakArchive third;
    ImportEngine onThird(third, progress, decisions, codec);
    onThird.RunImport(request, third.AddFolder("x"), "x");
    EXPECT_NE(third.FindFileInFolder("f.txt", nullptr), nullptr);
}

TEST_F(ImportEngineTest, ExistingFoldersAndEntriesMatchWithoutRegardToCase) {
    // The archive's names are in capitals and those on disk in small letters, so an exact
    // comparison would add a second folder and a second entry.
    PakFolder* maps = archive.AddFolder("MAPS");
    PakFile* readme = AddEntry(archive, maps, "README.TXT", "old");
    WriteBytes(temp / "maps/readme.txt", "new");

    ImportReport report = engine.RunImport(Request({"maps"}), nullptr, "");
    EXPECT_EQ(archive.GetFolderCount(), 1u);
    EXPECT_EQ(archive.GetFileCount(), 1u);
    EXPECT_EQ(EntryBytes(archive, readme), "old");
    EXPECT_EQ(report.skippedExisting, 1u);
    EXPECT_EQ(Steps(), 1);         // the bar still advances
    EXPECT_TRUE(report.modified);  // the source completed, even though nothing changed
    EXPECT_EQ(modifiedCalls, 1);

    report = engine.RunImport(Request({"maps"}, true, true), nullptr, "");
    EXPECT_EQ(archive.GetFileCount(), 1u);
    // Replacing changes the data of the entry that is there. It keeps its own spelling, and the
    // pointer taken before the run still leads to it.
    EXPECT_STREQ(archive.GetFileName(readme), "README.TXT");
    EXPECT_EQ(EntryBytes(archive, readme), "new");
    EXPECT_EQ(report.imported, 1u);
}

// Both sources are single files, so both go to the root under the same name, and the order of the
// sources decides which content stays.
TEST_F(ImportEngineTest, LaterSourceWinsWithReplace) {
    WriteBytes(temp / "one/same.txt", "first");
    WriteBytes(temp / "two/same.txt", "second");
    engine.RunImport(Request({"one/same.txt", "two/same.txt"}, true, true), nullptr, "");
    EXPECT_EQ(Contents(), std::vector<std::string>{"|same.txt=second"});
}

TEST_F(ImportEngineTest, ADotNameGivenDirectlyIsImported) {
    WriteBytes(temp / ".profile", "p");
    // Leaving out names that begin with a dot applies to what a directory walk meets. A source the
    // caller names is taken as given.
    engine.RunImport(Request({".profile"}), nullptr, "");
    EXPECT_EQ(Contents(), std::vector<std::string>{"|.profile=p"});
}

TEST_F(ImportEngineTest, CompressionOnlyForLayoutsThatHoldIt) {
    // One repeated character packs well, so an entry that stays uncompressed does so by the rule
    // and not because packing gained nothing.
    const std::string text(4000, 'q');
    WriteBytes(temp / "big.txt", text);
    const struct {
        ArchiveKind kind;
        int level;
        bool compressed;
    } cases[] = {
        {ArchiveKind::Docp(), -1, true}, {ArchiveKind::Docp(), 9, true},   {ArchiveKind::Docp(), 0, false},
        {ArchiveKind::Nork(), 9, false}, {ArchiveKind::Lsdp(), -1, false},
    };
    for (const auto& c : cases) {
        PakArchive target;
        ASSERT_TRUE(target.SetKind(c.kind));
        ImportEngine run(target, progress, decisions, codec);
        run.RunImport(Request({"big.txt"}, true, false, c.level), nullptr, "");
        PakFile* entry = target.FindFile("big.txt");
        ASSERT_NE(entry, nullptr);
        // Level -1 asks for the default compression and 0 for none. The other two layouts ignore
        // the level, and the data must read back the same in each case.
        EXPECT_EQ(entry->IsCompressed(), c.compressed) << c.kind.ToString() << " " << c.level;
        EXPECT_EQ(entry->GetUnpackedSize(), text.size());
        EXPECT_EQ(EntryBytes(target, entry), text);
    }
}

TEST_F(ImportEngineTest, DefaultLevelIsZlibsLevelSix) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += std::to_string(i * 7919 % 1000);
    WriteBytes(temp / "t.txt", text);
    engine.RunImport(Request({"t.txt"}, true, false, -1), nullptr, "");
    // The expected bytes come from packing the same file at level 6 with the archive's own buffer.
    // Comparing stored bytes and not only sizes shows that -1 took that same level.
    PakBufferHandle six(archive.CreateBuffer());
    six->LoadFromFile(temp / "t.txt");
    six->Compress(6);
    EXPECT_EQ(StoredBytes(archive, archive.FindFile("t.txt")),
              std::string(reinterpret_cast<const char*>(six->GetData()), six->GetSize()));
}

TEST_F(ImportEngineTest, AnEmptyDiskFileBecomesAnEmptyEntry) {
    WriteBytes(temp / "dir/empty.bin", "");
    WriteBytes(temp / "dir/next.txt", "n");
    const ImportReport report = engine.RunImport(Request({"dir"}), nullptr, "");
    // Reading zero bytes is not a failed load, so nothing is asked and the next file follows as
    // usual.
    EXPECT_TRUE(prompter.prompts.empty());
    EXPECT_EQ(report.imported, 2u);
    const PakFile* entry = archive.FindFile("empty.bin");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetStoredSize(), 0u);
    EXPECT_EQ(entry->GetUnpackedSize(), 0u);
}

TEST_F(ImportEngineTest, FailedLoadAsksAndOkLeavesNoEntry) {
    // Larger than an entry can hold (sparse, so it takes no room).
    WriteBytes(temp / "huge.bin", "");
    // One byte more than 4 GiB, that is 4294967297, which no longer fits in 32 bits. resize_file
    // sets the length without writing any data.
    fs::resize_file(temp / "huge.bin", (std::uintmax_t{1} << 32) + 1);
    WriteBytes(temp / "next.txt", "n");
    const ImportReport report = engine.RunImport(Request({"huge.bin", "next.txt"}), nullptr, "");
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(prompter.prompts[0].text, "ERROR: Failed to load file!");
    // The user can carry on or stop. No answer is queued, and the prompter's default carries on,
    // so next.txt still comes in.
    EXPECT_EQ(prompter.prompts[0].buttons, PromptButtons::OkCancel);
    EXPECT_EQ(prompter.prompts[0].icon, PromptIcon::Information);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].path, Disk("huge.bin"));
    // Left behind, the entry would read back as an empty file.
    EXPECT_EQ(archive.FindFile("huge.bin"), nullptr);
    EXPECT_NE(archive.FindFile("next.txt"), nullptr);
    // The failed file moves the bar on as well, so it reaches 2 of 2.
    EXPECT_EQ(Steps(), 2);
    EXPECT_FALSE(report.stopped);
}

TEST_F(ImportEngineTest, CancelStopsTheRunButFinishesAndRefreshes) {
    WriteBytes(temp / "dir/a.bin", "");
    fs::resize_file(temp / "dir/a.bin", (std::uintmax_t{1} << 32) + 1);
    WriteBytes(temp / "later.txt", "l");
    // The oversized file is met first, inside dir, so this answer ends the run before the second
    // source is reached.
    prompter.answers = {PromptAnswer::Cancel};
    const ImportReport report = engine.RunImport(Request({"dir", "later.txt"}), nullptr, "");
    // stopped means that a question was answered with Cancel. A cancel in the progress window sets
    // cancelled instead, as the tests below check.
    EXPECT_TRUE(report.stopped);
    EXPECT_FALSE(report.modified);
    EXPECT_EQ(modifiedCalls, 0);
    EXPECT_EQ(archive.FindFile("later.txt"), nullptr);
    EXPECT_NE(archive.FindFolder("dir"), nullptr);  // what came before the Cancel stays
    EXPECT_EQ(archive.FindFile("a.bin"), nullptr);  // the file that failed leaves no entry
    EXPECT_EQ(progress.calls.back(), "Finish");
    // The views are refreshed even though the run broke off, because the folder dir is already in
    // the archive.
    EXPECT_EQ(events, std::vector<std::string>{"update views"});
}

TEST_F(ImportEngineTest, CancelInTheProgressWindowKeepsWhatWasAddedAndSaysHowMany) {
    for (int i = 0; i < 6; ++i) WriteBytes(temp / "dir" / ("f" + std::to_string(i) + ".txt"), "data");
    struct Case {
        int cancelFromPump;  // pump 1 follows Start; each file pumps before its work and after it
        std::uint32_t imported;
    };
    // File k pumps at 2k before its work and at 2k+1 after it. A cancel at pump 4 comes before the
    // second file, so one is in; at pump 7 the third is just done, so three are; pump 13 follows
    // the sixth and last.
    const Case cases[] = {{2, 0}, {3, 1}, {4, 1}, {7, 3}, {13, 6}};
    // The number of entries must be the same with several workers: files read ahead but not yet
    // reached when the cancel comes are not added.
    for (const unsigned workers : {1u, 4u}) {
        for (const Case& c : cases) {
            PakArchive target;
            FakeProgressSink sink;
            sink.countPumpsFrom = "Start Importing 6";
            sink.cancelFromPump = c.cancelFromPump;
            int modified = 0;
            ImportHooks hooks;
            hooks.setModified = [&modified] { ++modified; };
            ImportEngine run(target, sink, decisions, codec, std::move(hooks));
            run.SetWorkerCount(workers);
            // Compressed, so that with several workers the data is read ahead.
            const ImportReport report = run.RunImport(Request({"dir"}, true, false, 6), nullptr, "");
            const std::string label =
                std::to_string(workers) + " workers, pump " + std::to_string(c.cancelFromPump);
            EXPECT_TRUE(report.cancelled) << label;
            EXPECT_FALSE(report.stopped) << label;
            EXPECT_EQ(report.imported, c.imported) << label;
            EXPECT_EQ(target.GetFileCount(), c.imported) << label;
            // Expected even for the cancel at pump 2, when no file has come in yet.
            EXPECT_TRUE(report.modified) << label;
            EXPECT_EQ(modified, 1) << label;
            EXPECT_EQ(sink.calls.back(), "Finish") << label;
            EXPECT_TRUE(prompter.prompts.empty()) << label;
            if (c.imported > 0) {
                EXPECT_EQ(EntryBytes(target, target.GetFirstFile()), "data") << label;
            }
        }
    }

    // The command tells how many came in.
    FakeCommandPoster poster;
    progress.countPumpsFrom = "Start Importing 6";
    // Pump 5 follows the second file, which gives the two files named in the message.
    progress.cancelFromPump = 5;
    // The lambda takes the place of showing the dialog. What it returns decides whether the import
    // runs, and OnOK returns true here.
    OnImport(engine, prompter, poster, nullptr, "", std::vector<std::string>{Disk("dir")},
             [&](ImportDialogModel& dialog) {
                 dialog.OnInitDialog();
                 return dialog.OnOK(prompter);
             });
    EXPECT_EQ(PromptTexts(), std::vector<std::string>{"Import cancelled: 2 files were added."});
    // The command posts its message after a cancelled run too.
    EXPECT_EQ(poster.posted, std::vector<int>{32778});
    ImportReport one;
    // One file needs the singular in the text, which the run above does not reach.
    one.imported = 1;
    EXPECT_EQ(DescribeImportCancel(one), "Import cancelled: 1 file was added.");
}

// The window is shown before the sources are listed, and a cancel there ends the run before
// anything is added: listing a large tree takes long enough to want one.
TEST_F(ImportEngineTest, CancelWhileListingAddsNothing) {
    // More names in one directory than a listing reads between two pumps.
    for (int i = 0; i < 600; ++i) WriteBytes(temp / "tree/many" / ("f" + std::to_string(i)), "x");
    WriteBytes(temp / "tree/sub/deep/a.txt", "a");
    WriteBytes(temp / "loose.txt", "l");
    // Pump 1 follows the title; each directory pumps as its listing starts and every 256 names.
    for (const int pump : {1, 2, 3, 5}) {
        PakArchive target;
        FakeProgressSink sink;
        // Counting starts at the title and not at "Start", because the listing happens between the
        // two. The 600 names in one directory bring two pumps within it, at 256 and at 512.
        sink.countPumpsFrom = "Title Importing";
        sink.cancelFromPump = pump;
        int modified = 0;
        ImportHooks hooks;
        hooks.setModified = [&modified] { ++modified; };
        hooks.updateAllViews = [this] { events.push_back("update views"); };
        ImportEngine run(target, sink, decisions, codec, std::move(hooks));
        const ImportReport report =
            run.RunImport(Request({"tree", "loose.txt"}, true, false, 6), nullptr, "");
        const std::string label = "pump " + std::to_string(pump);
        EXPECT_TRUE(report.cancelled) << label;
        EXPECT_FALSE(report.modified) << label;
        EXPECT_EQ(modified, 0) << label;
        EXPECT_EQ(report.imported, 0u) << label;
        EXPECT_EQ(target.GetFileCount() + target.GetFolderCount(), 0u) << label;
        const std::vector<std::string> calls = sink.CallsWithoutPumps();
        // No "Start" line appears, as the bar is set up only once the count is known. The window
        // is still closed with "Finish".
        EXPECT_EQ(calls, (std::vector<std::string>{"Create", "Title Importing", "Finish"})) << label;
    }
    // One refresh for each of the four runs, although none of them changed anything.
    EXPECT_EQ(events, std::vector<std::string>(4, "update views"));

    // The command tells of it like any cancel.
    FakeCommandPoster poster;
    progress.countPumpsFrom = "Title Importing";
    progress.cancelFromPump = 2;
    OnImport(engine, prompter, poster, nullptr, "", std::vector<std::string>{Disk("tree")},
             [&](ImportDialogModel& dialog) {
                 dialog.OnInitDialog();
                 return dialog.OnOK(prompter);
             });
    // Zero takes the plural, and the message appears even though nothing was added.
    EXPECT_EQ(PromptTexts(), std::vector<std::string>{"Import cancelled: 0 files were added."});
    EXPECT_EQ(archive.GetFileCount() + archive.GetFolderCount(), 0u);
}

// A file the workers are still reading (a large one, a slow disk) keeps the window pumped, and a
// cancel there stops the run without waiting for the file.
TEST_F(ImportEngineTest, CancelWhileWaitingForTheReadAheadStopsAtOnce) {
    WriteBytes(temp / "a.txt", "a");
    WriteBytes(temp / "slow.bin", "slow");
    WriteBytes(temp / "c.txt", "c");
    // Guards the two flags below, which are shared between the thread that pumps and the worker
    // that reads slow.bin.
    std::mutex mutex;
    std::condition_variable released;
    bool cancelled = false;
    bool timedOut = false;

    FakeProgressSink sink;
    // Pump 1 is the one after the name is shown; later ones come from the wait.
    sink.countPumpsFrom = "Action slow.bin";
    sink.cancelFromPump = 3;
    sink.onPump = [&](int pump) {
        // The first two pumps only go by. From the third on the sink reports the cancel, and the
        // same pump lets the held reader go.
        if (pump < 3) return;
        std::lock_guard<std::mutex> lock(mutex);
        cancelled = true;
        released.notify_all();
    };
    PakArchive target;
    ImportEngine run(target, sink, decisions, codec);
    run.SetWorkerCount(3);
    // This reader ignores the function that would tell it to go on or stop. The run therefore
    // cannot cut the read short and has to leave the file behind by itself.
    run.SetPrefetchReader([&](const std::string& path, PakBuffer& buffer, const std::function<bool()>&) {
        if (fs::path(path).filename() == "slow.bin") {
            // Held until the cancel, or long enough to show that the run waited for the file.
            std::unique_lock<std::mutex> lock(mutex);
            // The condition is tested before the wait begins, so a cancel that came first is not
            // missed. After three seconds without one the wait gives up and notes that the run did
            // not pump.
            if (!released.wait_for(lock, std::chrono::seconds(3), [&] { return cancelled; })) timedOut = true;
        }
        return buffer.LoadFromFile(path);
    });
    const ImportReport report =
        run.RunImport(Request({"a.txt", "slow.bin", "c.txt"}, true, false, 6), nullptr, "");
    EXPECT_TRUE(report.cancelled);
    EXPECT_FALSE(report.stopped);
    EXPECT_TRUE(report.modified);  // a.txt came in
    EXPECT_EQ(report.imported, 1u);
    // True would mean that the window stood still until the read had finished.
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(EntryBytes(target, target.FindFile("a.txt")), "a");
    // The file that did not come in leaves no empty entry behind.
    EXPECT_EQ(target.FindFile("slow.bin"), nullptr);
    // A worker may have read c.txt by then, but files are added in their order, and the run ended
    // at the one before it.
    EXPECT_EQ(target.FindFile("c.txt"), nullptr);
    EXPECT_EQ(sink.calls.back(), "Finish");
    EXPECT_TRUE(prompter.prompts.empty());
}

// A file read whole (below the large-file size) is read in pieces, and a cancel stops the read
// at the next piece: on the window's thread with one worker, on a read-ahead worker with several.
// The file does not come in, and the message counts the entries that did.
TEST_F(ImportEngineTest, CancelStopsTheReadOfAFileWithinIt) {
    // Several pieces are needed, since the cancel after the first must leave some unread for the
    // test to show anything.
    constexpr std::size_t kPieces = 6;
    WriteBytes(temp / "a.txt", "a");
    WriteBytes(temp / "big.bin", std::string(kPieces * kFileLoadPiece, 'b'));
    WriteBytes(temp / "c.txt", "c");
    for (const unsigned workers : {1u, 3u}) {
        const std::string label = std::to_string(workers) + " workers";
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t bigPieces = 0;  // pieces of big.bin the workers went on after
        bool withinBig = false;
        bool waitedTooLong = false;
        FakeProgressSink sink;
        sink.countPumpsFrom = "Action big.bin";
        if (workers == 1) {
            // Pump 1 follows the name; pump 2 comes after the first piece.
            sink.cancelFromPump = 2;
        } else {
            // The run waits for the file, pumping; the cancel comes once a worker is inside it.
            sink.onPump = [&](int pump) {
                std::lock_guard<std::mutex> lock(mutex);
                // The cancel is tied to the first pump that finds a worker inside the file. The
                // test for 0 keeps later pumps from moving it further on.
                if (withinBig && sink.cancelFromPump == 0) sink.cancelFromPump = pump;
            };
        }
        PakArchive target;
        ImportEngine run(target, sink, decisions, codec);
        run.SetWorkerCount(workers);
        run.SetLargeFileSize(std::uint64_t{1} << 30);  // read whole, not stored piece by piece
        run.SetPrefetchReader(
            [&](const std::string& path, PakBuffer& buffer, const std::function<bool()>& keepGoing) {
                // The small files are read in the ordinary way, with the run's own stop function
                // passed through.
                if (fs::path(path).filename() != "big.bin") return LoadFileInPieces(buffer, path, keepGoing);
                // LoadFileInPieces asks this after a piece whether to read on, and a false return
                // ends the load. It stands in front of keepGoing so that the worker can be held at
                // that point.
                return LoadFileInPieces(buffer, path, [&] {
                    std::unique_lock<std::mutex> lock(mutex);
                    ++bigPieces;
                    withinBig = true;
                    // Held after the first piece until the run tells the worker to stop; a worker
                    // that is never told reads on after a while, and the count shows it.
                    const auto start = std::chrono::steady_clock::now();
                    while (keepGoing()) {
                        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) {
                            waitedTooLong = true;
                            break;
                        }
                        // Nothing notifies this condition; it serves as a short sleep that gives
                        // up the mutex. The pump needs the same mutex to see withinBig, so
                        // sleeping with the lock held could keep the cancel from coming.
                        changed.wait_for(lock, std::chrono::milliseconds(1));
                    }
                    // After the cancel this is false, so the load ends there and bigPieces stays
                    // at 1. If the loop gave up after ten seconds it is still true, the read goes
                    // on and the count grows.
                    return keepGoing();
                });
            });
        const ImportReport report = run.RunImport(Request({"a.txt", "big.bin", "c.txt"}), nullptr, "");
        EXPECT_TRUE(report.cancelled) << label;
        EXPECT_EQ(report.imported, 1u) << label;
        EXPECT_EQ(target.GetFileCount(), 1u) << label;
        EXPECT_EQ(EntryBytes(target, target.FindFile("a.txt")), "a") << label;
        EXPECT_EQ(target.FindFile("big.bin"), nullptr) << label;
        EXPECT_EQ(DescribeImportCancel(report), "Import cancelled: 1 file was added.") << label;
        if (workers == 1) {
            EXPECT_EQ(sink.pumps, 2) << label;  // the cancel was the pump within the file
        } else {
            // One piece was read and then no more. A higher count would mean that the worker went
            // on after the cancel.
            EXPECT_EQ(bigPieces, 1u) << label;
            EXPECT_FALSE(waitedTooLong) << label;
        }
    }
}

TEST_F(ImportEngineTest, FailedStoreAsksWithItsOwnMessage) {
    WriteBytes(temp / "a.txt", "a");
    WriteBytes(temp / "b.txt", "b");
    FileFaults::Get().Reset();
    // The first write fails and the ones after it go through, so a.txt is hit while b.txt is
    // stored.
    FileFaults::Get().Arm(FileOperation::Write, 1);
    const ImportReport report = engine.RunImport(Request({"a.txt", "b.txt"}), nullptr, "");
    EXPECT_EQ(PromptTexts(), std::vector<std::string>{"ERROR: Failed to import file!"});
    EXPECT_EQ(report.imported, 1u);
    EXPECT_EQ(archive.FindFile("a.txt"), nullptr);  // not left as an empty entry
    EXPECT_EQ(EntryBytes(archive, archive.FindFile("b.txt")), "b");
}

TEST_F(ImportEngineTest, NamesTheArchiveCannotHoldAreInsertFailuresNotAlteredNames) {
    WriteBytes(temp / "src/\u65e5\u672c.txt", "cjk");     // no such characters in windows-1252
    // On this system a backslash is an ordinary character in a file name, but in the archive it
    // separates folders.
    WriteBytes(temp / "src/back\\slash.txt", "b");        // would become a path inside the archive
    WriteBytes(temp / "src/\u00e9t\u00e9.txt", "latin");  // fits the code page
    WriteBytes(temp / "src/\u65e5/inner.txt", "i");
    WriteBytes(temp / std::string("src/bad\xFF.txt"), "not UTF-8");
    const ImportReport report = engine.RunImport(Request({"src"}), nullptr, "");
    std::vector<std::string> texts = PromptTexts();
    // The test is about which questions are asked and how often, not about their order. Sorted,
    // the three about files come before the one about the folder.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "ERROR: Failed to insert new file!", "ERROR: Failed to insert new file!",
                         "ERROR: Failed to insert new file!", "ERROR: Failed to insert new folder!"}));
    EXPECT_EQ(Contents(), (std::vector<std::string>{"src/", "src|\xE9t\xE9.txt=latin"}));
    // Three files and one directory. inner.txt is not reported by itself: its directory could not
    // be added, so the walk does not go into it.
    EXPECT_EQ(report.failures.size(), 4u);
    EXPECT_FALSE(report.stopped);
}

TEST_F(ImportEngineTest, FolderNamesLongerThanTheArchiveHoldsAreRefusedNotCut) {
    const std::string level(100, 'd');
    WriteBytes(temp / level / level / level / "f.txt", "f");  // the third level's name is 302 bytes
    const ImportReport report = engine.RunImport(Request({level}), nullptr, "");
    EXPECT_EQ(PromptTexts(), std::vector<std::string>{"ERROR: Failed to insert new folder!"});
    // The first two levels fit, with names of 100 and 201 bytes. The third adds a backslash and
    // another 100, and is refused whole instead of being cut to fit.
    EXPECT_EQ(archive.GetFolderCount(), 2u);
    EXPECT_EQ(archive.GetFileCount(), 0u);
    // The path named is the directory that failed, not the file inside it, which is never reached.
    EXPECT_EQ(report.failures.at(0).path, Disk(level + "/" + level + "/" + level));
}

TEST_F(ImportEngineTest, DirectoryPathTooLongForTheSystemIsAFolderFailure) {
    // A source just short of the system's path limit, holding a file and a subdirectory whose
    // paths are over it. The levels are made relative to each other, as no single path reaches them.
    std::string source = Disk("");
    // Each level is made and opened relative to the descriptor of the one above, so the system
    // never sees the full path while it grows.
    int directory = ::open(source.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    const std::size_t wanted = PATH_MAX - 200;  // the source's length
    while (source.size() < wanted) {
        // One byte is set aside for the slash added below. With 150 bytes left the level gets 149
        // characters, and the path ends at exactly the wanted length.
        const std::string level(std::min<std::size_t>(200, wanted - source.size() - 1), 'l');
        ASSERT_EQ(::mkdirat(directory, level.c_str(), 0700), 0);
        const int next = ::openat(directory, level.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(directory);
        // The parent is closed before the next level takes its place, so a single descriptor is
        // open however deep the path gets.
        ASSERT_GE(next, 0);
        directory = next;
        source += "/" + level;
    }
    ASSERT_EQ(source.size(), wanted);
    // The source is 200 bytes short of the limit, and a slash and 250 characters go 51 bytes over
    // it. The file made next has a name of the same length.
    ASSERT_EQ(::mkdirat(directory, std::string(250, 's').c_str(), 0700), 0);
    const int file = ::openat(directory, std::string(250, 'f').c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "x", 1), 1);
    ::close(file);
    ::close(directory);
    // The source by itself must still be within the limit, or the run would fail on it and never
    // reach the two children.
    ASSERT_LT(source.size(), static_cast<std::size_t>(PATH_MAX));

    ImportRequest request;
    request.sources = {source};
    request.includeSubfolders = true;
    const ImportReport report = engine.RunImport(request, nullptr, "");
    std::vector<std::string> texts = PromptTexts();
    std::sort(texts.begin(), texts.end());
    // A directory that cannot be entered counts as a folder that was not added, and a file that
    // cannot be opened as a failed load. Both are asked about and neither ends the run.
    EXPECT_EQ(texts, (std::vector<std::string>{"ERROR: Failed to insert new folder!",
                                               "ERROR: Failed to load file!"}));
    EXPECT_EQ(archive.GetFolderCount(), 1u);  // the source itself
    EXPECT_FALSE(report.stopped);
}

TEST_F(ImportEngineTest, LinksToDirectoriesAreNotFollowedAndSpecialFilesAreNotRead) {
    WriteBytes(temp / "src/a.txt", "a");
    fs::create_directory_symlink(temp / "src", temp / "src/loop");
    fs::create_symlink(temp / "src/a.txt", temp / "src/alias.txt");
    // Opening a named pipe for reading waits until someone writes to it, so a run that tried to
    // read this one would hang.
    ASSERT_EQ(::mkfifo((temp / "src/pipe").c_str(), 0600), 0);
    const ImportReport report = engine.RunImport(Request({"src"}), nullptr, "");
    // Only the pipe asks; the link back into the walk is reported without a question.
    EXPECT_EQ(PromptTexts(), std::vector<std::string>{"ERROR: Failed to load file!"});
    ASSERT_EQ(report.failures.size(), 2u);
    EXPECT_EQ(report.failures[0].path, Disk("src/loop"));
    EXPECT_EQ(report.failures[0].kind, ImportProblemKind::LinkLoop);
    EXPECT_EQ(report.failures[1].path, Disk("src/pipe"));
    EXPECT_EQ(report.failures[1].kind, ImportProblemKind::NotRegularFile);
    EXPECT_EQ(archive.GetFolderCount(), 1u);
    // A link to an ordinary file is read like the file itself and becomes an entry under the
    // link's own name.
    EXPECT_EQ(EntryBytes(archive, archive.FindFile("alias.txt")), "a");
    EXPECT_EQ(EntryBytes(archive, archive.FindFile("a.txt")), "a");
}

TEST_F(ImportEngineTest, LinksInsideTheTreeAreFollowedAndOthersNamed) {
    WriteBytes(temp / "src/real/a.txt", "a");
    WriteBytes(temp / "outside/secret.txt", "s");
    fs::create_directory_symlink(temp / "src/real", temp / "src/inside");
    // A relative target is resolved from the directory that holds the link, so from src this leads
    // to the directory outside beside it.
    fs::create_directory_symlink("../outside", temp / "src/away");
    fs::create_symlink(temp / "src/nothing-here", temp / "src/dangling.txt");
    const ImportReport report = engine.RunImport(Request({"src"}), nullptr, "");
    EXPECT_EQ(Contents(), (std::vector<std::string>{"src/", "src\\inside/", "src\\inside|a.txt=a",
                                                    "src\\real/", "src\\real|a.txt=a"}));
    ASSERT_EQ(report.failures.size(), 2u);
    EXPECT_EQ(report.failures[0].path, Disk("src/away"));
    EXPECT_EQ(report.failures[0].kind, ImportProblemKind::LinkOutsideTree);
    // The target is reported with its links resolved. The expected path is made canonical too,
    // because the temporary directory may itself be reached through a link.
    EXPECT_EQ(report.failures[0].otherPath, fs::canonical(temp / "outside").string());
    EXPECT_EQ(report.failures[1].path, Disk("src/dangling.txt"));
    EXPECT_EQ(report.failures[1].kind, ImportProblemKind::DanglingLink);
    // The desktop still asks about the file it could not load, and only about it.
    EXPECT_EQ(PromptTexts(), std::vector<std::string>{"ERROR: Failed to load file!"});

    ImportRequest following = Request({"src"});
    // With this on, the directory outside the tree comes in under the link's name, as src\away.
    // The same link was left out and reported in the run above.
    following.followLinksOutside = true;
    PakArchive other;
    ImportEngine second(other, progress, decisions, codec);
    second.RunImport(following, nullptr, "");
    EXPECT_NE(other.FindFolder("src\\away"), nullptr);
    EXPECT_NE(other.FindFile("secret.txt"), nullptr);
}

TEST_F(ImportEngineTest, DirectoriesAreWalkedInTheArchivesNameOrder) {
    // Capitals and small letters are mixed on purpose. By plain byte value B0, K, Q and Zed would
    // all come before a; with case ignored they stand among the other letters.
    const std::vector<std::string> names = {"b1", "Q", "_u", "a", "Zed", "c.txt",    "B0",
                                            "m",  "y", "x9", "e", "K",   "\xC3\xA9", "d"};
    for (const std::string& name : names) WriteBytes(temp / "src" / name, name);
    engine.RunImport(Request({"src"}), nullptr, "");
    std::vector<std::string> order;
    // The names are read back as the archive stores them, so the two UTF-8 bytes C3 A9 of one file
    // appear here as the single byte E9.
    for (PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file))
        order.push_back(archive.GetFileName(file));
    std::reverse(order.begin(), order.end());  // each added entry goes to the front of the list
    // "_" sorts before letters, case aside; the windows-1252 byte 0xE9 after ASCII.
    EXPECT_EQ(order, (std::vector<std::string>{"_u", "a", "B0", "b1", "c.txt", "d", "e", "K", "m", "Q", "x9",
                                               "y", "Zed", "\xE9"}));
}

TEST_F(ImportEngineTest, TwoSourcesOfOneEntryKeepTheFirstOrWithReplaceTheLater) {
    WriteBytes(temp / "a/readme.txt", "from a");
    WriteBytes(temp / "b/readme.txt", "from b");
    // Two names in one directory that differ only in case. On disk they are two files, in the
    // archive they would be one entry.
    WriteBytes(temp / "cased/README.TXT", "upper");
    WriteBytes(temp / "cased/readme.txt", "lower");

    ImportReport report = engine.RunImport(Request({"a/readme.txt", "b/readme.txt", "cased"}), nullptr, "");
    EXPECT_EQ(Contents(),
              (std::vector<std::string>{"cased/", "cased|README.TXT=upper", "|readme.txt=from a"}));
    ASSERT_EQ(report.failures.size(), 2u);
    // The first source holds the entry and the later one is reported with both disk paths, so the
    // user can see which file was left out and why.
    EXPECT_EQ(report.failures[0].kind, ImportProblemKind::SameEntry);
    EXPECT_EQ(report.failures[0].path, Disk("b/readme.txt"));
    EXPECT_EQ(report.failures[0].otherPath, Disk("a/readme.txt"));
    EXPECT_EQ(report.failures[0].entryPath, "readme.txt");
    EXPECT_EQ(report.failures[1].path, Disk("cased/readme.txt"));
    EXPECT_EQ(report.failures[1].otherPath, Disk("cased/README.TXT"));
    // This number is for entries that were in the archive before the run. A clash between two
    // sources of the same run is reported as a failure instead.
    EXPECT_EQ(report.skippedExisting, 0u);
    EXPECT_TRUE(prompter.prompts.empty());  // the desktop asks nothing new

    PakArchive replaced;
    ImportEngine second(replaced, progress, decisions, codec);
    report = second.RunImport(Request({"a/readme.txt", "b/readme.txt"}, true, true), nullptr, "");
    EXPECT_EQ(EntryBytes(replaced, replaced.FindFile("readme.txt")), "from b");
    // With replace the clash is no failure: the later source wins, and the pair is listed in
    // replacedInRun.
    EXPECT_TRUE(report.failures.empty());
    ASSERT_EQ(report.replacedInRun.size(), 1u);
    EXPECT_EQ(report.replacedInRun[0].path, Disk("b/readme.txt"));
    EXPECT_EQ(report.replacedInRun[0].otherPath, Disk("a/readme.txt"));
}

TEST_F(ImportEngineTest, MissingSourcesAndTrailingSlashDirectories) {
    WriteBytes(temp / "dir/a.txt", "a");
    const ImportReport report = engine.RunImport(Request({"gone", "dir/"}), nullptr, "");
    EXPECT_TRUE(prompter.prompts.empty());
    EXPECT_EQ(archive.GetFolderCount() + archive.GetFileCount(), 0u);  // "dir/" has no last name
    // The file in dir was counted, so the bar is set up for 1, yet no step follows. The missing
    // source adds nothing to the count and raises no question.
    EXPECT_EQ(progress.CallsWithoutPumps(),
              (std::vector<std::string>{"Create", "Title Importing", "Start Importing 1", "Finish"}));
    EXPECT_TRUE(report.modified);

    ImportRequest none;
    const ImportReport nothing = engine.RunImport(none, nullptr, "");
    // Without sources the run ends before it starts, so there is no window and no refresh either.
    EXPECT_FALSE(nothing.ran);
    EXPECT_EQ(events.size(), 1u);  // no second view update
}

TEST_F(ImportEngineTest, CommandPresetsTheDialogRunsAndPostsTheStatusRefresh) {
    WriteBytes(temp / "a.txt", "a");
    FakeCommandPoster poster;
    PakFolder* folder = archive.AddFolder("f");
    OnImport(engine, prompter, poster, folder, "f", std::vector<std::string>{Disk("a.txt")},
             [&](ImportDialogModel& dialog) {
                 dialog.OnInitDialog();
                 // With a current folder the dialog starts on target 1, which sends the file into
                 // that folder, as the check after the command shows.
                 EXPECT_EQ(dialog.m_nTarget, 1);
                 EXPECT_TRUE(dialog.IsCompressionChoiceEnabled());
                 EXPECT_EQ(dialog.GetSources(), std::vector<std::string>{Disk("a.txt")});
                 return dialog.OnOK(prompter);
             });
    EXPECT_NE(archive.FindFileInFolder("a.txt", folder), nullptr);
    EXPECT_EQ(poster.posted, std::vector<int>{32778});

    // No sources are given and no folder is current, so the dialog opens with target 0, the root.
    // Returning false means that it was closed without an import.
    OnImport(engine, prompter, poster, nullptr, "", std::nullopt, [&](ImportDialogModel& dialog) {
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.m_nTarget, 0);
        return false;  // Cancel
    });
    // Still the one message from the first command: a dialog that was cancelled posts nothing.
    EXPECT_EQ(poster.posted.size(), 1u);

    PakArchive nork;
    nork.SetKind(ArchiveKind::Nork());
    ImportEngine onNork(nork, progress, decisions, codec);
    // The marker for a path-only node is not null, so it presets the current folder as target just
    // as a real folder does.
    OnImport(onNork, prompter, poster, PathOnlyFolderMarker(), "p", std::nullopt,
             [&](ImportDialogModel& dialog) {
                 dialog.OnInitDialog();
                 EXPECT_EQ(dialog.m_nTarget, 1);
                 EXPECT_FALSE(dialog.IsCompressionChoiceEnabled());
                 // This layout holds no compressed entries, so the choice is disabled and the
                 // level falls to 0.
                 EXPECT_EQ(dialog.GetCompressionLevel(), 0);
                 return false;
             });
}

}  // namespace

namespace {

// Folders and entries in list order with the entries' stored bytes: two archives that dump alike
// are the same archive.
std::vector<std::string> DumpInListOrder(PakArchive& archive) {
    std::vector<std::string> items;
    for (PakFolder* folder = archive.GetFirstFolder(); folder; folder = archive.GetNextFolder(folder))
        items.push_back(std::string("folder ") + archive.GetFolderName(folder));
    for (PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file)) {
        const std::string folder = file->GetFolder() ? archive.GetFolderName(file->GetFolder()) : "";
        // Both the unpacked size and the stored bytes go in, so an entry that was packed
        // differently shows up even if its content is the same.
        items.push_back("file " + folder + "|" + archive.GetFileName(file) + " " +
                        std::to_string(file->GetUnpackedSize()) + " " + StoredBytes(archive, file));
    }
    return items;
}

// What one run leaves behind, in a form that can be compared with another run: the archive, the
// calls to the progress window, the questions, and how the run ended.
struct RunRecord {
    std::vector<std::string> dump;
    std::vector<std::string> progressCalls;
    std::vector<std::string> prompts;
    bool stopped = false;
    std::uint32_t imported = 0;
};

TEST(ImportWorkersTest, RunsWithWorkersLeaveTheSameArchiveAsSerialRuns) {
    TempDir temp;
    const auto disk = [&](const std::string& relative) { return (temp.path() / relative).string(); };
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "row " + std::to_string(i * 31 % 977) + "\n";
    for (int d = 0; d < 3; ++d) {
        for (int f = 0; f < 12; ++f) {
            // Each file starts 100 characters further into the text, so the files differ in
            // content and length, and data put into the wrong entry would change the dump.
            WriteBytes(temp / ("tree/d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt"),
                       text.substr(static_cast<std::size_t>(f * 100)));
        }
        WriteBytes(temp / ("tree/d" + std::to_string(d) + "/sub/deep.txt"), text);
        WriteBytes(temp / ("tree/top" + std::to_string(d) + ".txt"),
                   text.substr(static_cast<std::size_t>(d)));
    }
    WriteBytes(temp / "tree/d1/empty.bin", "");
    WriteBytes(temp / "tree/d2/.hidden", "h");
    // The pipe cannot be read, so a run that meets it has to ask. The cases with queued answers
    // depend on that question.
    ASSERT_EQ(::mkfifo((temp / "tree/d0/pipe").c_str(), 0600), 0);
    // Disk names that match without regard to case: which one wins must not depend on timing.
    WriteBytes(temp / "tree/d1/Same.txt", text.substr(5));
    WriteBytes(temp / "tree/d1/SAME.TXT", text.substr(7));
    // Large files among small ones, so that workers finish out of order and the budget bites.
    std::string large;
    for (int i = 0; large.size() < 300000; ++i) large += "wide row " + std::to_string(i * 7 % 1013) + "\n";
    WriteBytes(temp / "tree/d0/large.txt", large);
    // Twice the size of the other large file and deeper in the tree, so two files far above the
    // smallest budget are met at different times.
    WriteBytes(temp / "tree/d2/sub/larger.txt", large + large);
    WriteBytes(temp / "loose/a.txt", text);
    WriteBytes(temp / "loose/b.txt", text + text);
    WriteBytes(temp / "loose/empty.bin", "");

    const struct {
        const char* name;
        std::vector<std::string> sources;
        bool replace;
        // The replies in the order in which they are used. An empty queue leaves the reply to the
        // prompter's default.
        std::deque<PromptAnswer> answers;
        bool preload;  // the archive already holds some of the entries
        // Cases that name no level are packed at 9, which gives the workers something to do. One
        // case sets 0 and so checks data that is stored as it is.
        int level = 9;
    } cases[] = {
        {"tree", {disk("tree")}, false, {}, false},
        {"tree with replace, stored as is", {disk("tree"), disk("tree/d1")}, true, {}, false, 0},
        {"mixed sources",
         {disk("loose/a.txt"), disk("loose/empty.bin"), disk("tree/d1"), disk("loose/b.txt"),
          disk("loose/a.txt")},
         true,
         {},
         false},
        {"existing without replace", {disk("tree"), disk("loose/a.txt")}, false, {}, true},
        {"existing with replace", {disk("tree"), disk("loose/b.txt")}, true, {}, true},
        {"cancel at the first failure",
         {disk("tree"), disk("loose/a.txt")},
         false,
         {PromptAnswer::Cancel},
         false},
        {"ok then cancel",
         {disk("loose/empty.bin"), disk("tree")},
         false,
         {PromptAnswer::Ok, PromptAnswer::Cancel},
         false},
    };
    // The first run is the serial one the others must match: workers with room to read ahead, and
    // workers whose budget lets only the file the run waits for be read.
    const struct {
        unsigned workers;
        std::size_t budget;
    } runs[] = {{1, 0}, {4, std::size_t{256} << 20}, {4, 1}, {16, 100000}};
    for (const auto& c : cases) {
        // One record for each setting in runs, at the same index. Index 0 is the run with a single
        // worker.
        RunRecord records[std::size(runs)];
        for (std::size_t run = 0; run < std::size(runs); ++run) {
            // Everything a run changes is made anew inside the loop, so that the runs differ in
            // the number of workers and the budget only.
            PakArchive archive;
            if (c.preload) {
                // The names match files of the sources except for case: tree/d0/f3.txt,
                // loose/a.txt and loose/b.txt. Depending on replace these entries are kept or get
                // new data.
                PakFolder* d0 = archive.AddFolder("TREE\\D0");
                AddEntry(archive, d0, "F3.TXT", "old");
                AddEntry(archive, nullptr, "a.txt", "old root");
                AddEntry(archive, nullptr, "B.TXT", "old root b");
            }
            FakeProgressSink progress;
            FakePrompter prompter;
            prompter.answers = c.answers;
            DesktopTransferDecisions decisions(prompter);
            NameCodec codec;
            ImportEngine engine(archive, progress, decisions, codec);
            engine.SetWorkerCount(runs[run].workers);
            // Set after the worker count and before the run. A budget of 1 byte is below the size
            // of nearly any file here, and 100000 is below that of the large ones.
            engine.SetMemoryBudget(runs[run].budget);
            ImportRequest request;
            request.sources = c.sources;
            request.includeSubfolders = true;
            request.replaceExisting = c.replace;
            request.level = c.level;
            const ImportReport report = engine.RunImport(request, nullptr, "");
            records[run].dump = DumpInListOrder(archive);
            // A run of pumps counts as one: the wait for a file still read ahead pumps for as
            // long as it lasts.
            for (const std::string& call : progress.calls) {
                std::vector<std::string>& calls = records[run].progressCalls;
                // A pump is dropped when the last kept call was a pump as well. Pump, Pump, Step,
                // Pump becomes Pump, Step, Pump, so the order of all other calls is still
                // compared.
                if (call != "Pump" || calls.empty() || calls.back() != "Pump") calls.push_back(call);
            }
            for (const RecordedPrompt& prompt : prompter.prompts) records[run].prompts.push_back(prompt.text);
            records[run].stopped = report.stopped;
            records[run].imported = report.imported;
        }
        // Starts at 1, as the first run is the one compared against.
        for (std::size_t run = 1; run < std::size(runs); ++run) {
            const std::string what = std::string(c.name) + ", " + std::to_string(runs[run].workers) +
                                     " workers, budget " + std::to_string(runs[run].budget);
            // The dump is in list order, so this also shows that the workers did not change the
            // order in which entries were added.
            EXPECT_EQ(records[run].dump, records[0].dump) << what;
            EXPECT_EQ(records[run].progressCalls, records[0].progressCalls) << what;
            EXPECT_EQ(records[run].prompts, records[0].prompts) << what;
            EXPECT_EQ(records[run].stopped, records[0].stopped) << what;
            EXPECT_EQ(records[run].imported, records[0].imported) << what;
        }
        // Guards the comparisons above, which would pass as well if each run had left an empty
        // archive.
        EXPECT_FALSE(records[0].dump.empty()) << c.name;
    }
}

}  // namespace
