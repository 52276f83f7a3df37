// The undo history: every change undone and redone gives back the same archive, byte for byte.
#include "document/EditHistory.h"

#include "archive/AsciiCase.h"
#include "document/NameCodec.h"
#include "tests/core/Fakes.h"
#include "tests/core/UiFixtures.h"
#include "transfer/ImportEngine.h"
#include "ui/DesktopTransfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Folders and files in list order with their data as the archive refers to it, and whether
// every lookup gives what a scan of the lists gives.
std::vector<std::string> Describe(const PakArchive& archive) {
    // Builds one text line per fact, so two states of an archive can be compared as vectors and a
    // failure shows which line differs. Data is described by source, offset and sizes instead of
    // content, so an undo that restored equal bytes from another place would still be noticed.
    std::vector<std::string> lines;
    for (PakFolder* folder = archive.GetFirstFolder(); folder; folder = archive.GetNextFolder(folder)) {
        PakFolder* scanned = nullptr;
        // The scan stops at the first match in list order. For the second "sounds" record it finds
        // the first one, and FindFolder must do the same, or the line is marked as differing.
        for (PakFolder* f = archive.GetFirstFolder(); f && !scanned; f = archive.GetNextFolder(f))
            if (EqualsNoCase(f->GetName(), folder->GetName())) scanned = f;
        lines.push_back(
            "folder " + std::string(folder->GetName()) +
            (archive.FindFolder(archive.GetFolderName(folder)) == scanned ? "" : " (lookup differs)"));
    }
    for (PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file)) {
        const PakDataLocation at = archive.GetFileDataLocation(file);
        PakFile* scanned = nullptr;
        // Files match on the folder pointer as well as the name, so equal names in different
        // folders stay apart. For two "dup.txt" entries in the root, the earlier one is the
        // expected result of both lookups.
        for (PakFile* f = archive.GetFirstFile(); f && !scanned; f = archive.GetNextFile(f))
            if (f->GetFolder() == file->GetFolder() && EqualsNoCase(f->GetName(), file->GetName()))
                scanned = f;
        lines.push_back(std::string(file->GetFolder() ? file->GetFolder()->GetName() : "") + "|" +
                        std::string(file->GetName()) + " " + std::to_string(int(at.source)) + "@" +
                        std::to_string(at.offset) + ":" + std::to_string(at.storedSize) + "/" +
                        std::to_string(at.unpackedSize) +
                        (archive.FindFileInFolder(archive.GetFileName(file), file->GetFolder()) == scanned
                             ? ""
                             : " (lookup differs)"));
    }
    // Each folder's own listing, which the file list walks.
    for (PakFolder* folder = archive.GetFirstFolder();; folder = archive.GetNextFolder(folder)) {
        // The null folder stands for the root. It is what GetNextFolder gives after the last
        // folder, so the loop has no condition of its own and breaks only after the root has been
        // listed. An archive without folders still gets its root line.
        std::string listing = "in " + std::string(folder ? folder->GetName() : "[Root]") + ":";
        for (PakFile* file = archive.GetFirstFileInFolder(folder); file;
             file = archive.GetNextFileInFolder(file))
            listing += " " + std::string(file->GetName());
        lines.push_back(listing);
        if (!folder) break;
    }
    // The counts are compared too, since they could drift from the lists when records are detached
    // and put back.
    lines.push_back("counts " + std::to_string(archive.GetFolderCount()) + " " +
                    std::to_string(archive.GetFileCount()));
    return lines;
}

PakFolder* Folder(PakArchive& archive, const char* name) { return archive.FindFolder(name); }

// A null folder name means the root. A folder name that is not found also gives a null folder, so
// the search then goes to the root. Cases run after "maps" has been renamed rely on finding
// nothing there.
PakFile* File(PakArchive& archive, const char* folder, const char* name) {
    return archive.FindFileInFolder(name, folder ? archive.FindFolder(folder) : nullptr);
}

// The second file of that name in the folder, in list order.
PakFile* SecondFile(PakArchive& archive, const char* folder, const char* name) {
    PakFile* first = File(archive, folder, name);
    // The walk starts behind the first match and stays in its folder. It gives null when the name
    // occurs only once.
    for (PakFile* f = archive.GetNextFileInFolder(first); f; f = archive.GetNextFileInFolder(f))
        if (EqualsNoCase(f->GetName(), name)) return f;
    return nullptr;
}

// Gives each test an archive with entries in two places: those read from a saved file and those
// added since. Undo has to restore references to both. SetUp writes the saved file and the import
// sources once per test, and OpenFixture then builds equal archives from them as often as needed,
// so separate runs can be compared by their saved bytes.
class EditHistoryTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Saved once, so that the fixture's entries lie in an archive file; each run then opens
        // it and adds entries that lie in the scratch file.
        PakArchive base;
        PakFolder* maps = base.AddFolder("maps");
        PakFolder* desert = base.AddFolder("maps\\desert");
        PakFolder* sounds = base.AddFolder("sounds");
        base.AddFolder("sounds");  // a second record of one path
        ASSERT_TRUE(maps && desert && sounds);
        ASSERT_TRUE(AddStoredFile(base, nullptr, "readme.txt", "read me"));
        // Two root entries share one name. They let the cases check that undo puts a name or a
        // record back at the right one of the two, not merely at the first that a lookup finds.
        ASSERT_TRUE(AddStoredFile(base, nullptr, "dup.txt", "first of two"));
        ASSERT_TRUE(AddStoredFile(base, nullptr, "dup.txt", "second of two"));
        ASSERT_TRUE(AddStoredFile(base, maps, "level1.ter", std::string(3000, 't'), 6));
        ASSERT_TRUE(AddStoredFile(base, desert, "sand.tga", std::string(500, 's'), 9));
        ASSERT_TRUE(AddStoredFile(base, desert, "dune.odf", "dune"));
        ASSERT_TRUE(AddStoredFile(base, sounds, "boom.wav", "RIFF boom"));
        // An entry without data, so that a zero size also passes through removal and restoring.
        ASSERT_TRUE(AddStoredFile(base, maps, "empty", ""));
        ASSERT_TRUE(base.Save((temp / "base.pak").c_str(), nullptr, nullptr));
        WriteBytes(temp / "disk/new.txt", "imported new");
        // Has the same name as a root entry, so an import that may replace has something to
        // replace.
        WriteBytes(temp / "disk/readme.txt", "imported over the old one");
        WriteBytes(temp / "disk/sub/deep.cfg", "deep = 1");
    }

    // A fresh archive as every run starts from: the saved fixture plus unsaved entries.
    std::unique_ptr<PakArchive> OpenFixture(bool indexNames) {
        auto opened = std::make_unique<PakArchive>();
        // The checks here are EXPECT and not ASSERT, because a fatal assertion can only be used in
        // a function that returns void.
        EXPECT_TRUE(opened->Open((temp / "base.pak").c_str()));
        EXPECT_TRUE(
            AddStoredFile(*opened, opened->FindFolder("maps"), "scratch.txt", "only in the scratch file"));
        EXPECT_TRUE(AddStoredFile(*opened, nullptr, "packed.bin", std::string(2000, 'p'), 9));
        // The name index is built by the first lookup; runs go both with and without it.
        if (indexNames) {
            EXPECT_NE(opened->FindFolder("maps"), nullptr);
        }
        return opened;
    }

    // The callers pass names other than "base.pak", so the file that OpenFixture reads stays
    // unchanged for the next run.
    std::string SaveBytes(PakArchive& archive, const std::string& name) {
        const auto path = temp / name;
        EXPECT_TRUE(archive.Save(path.c_str(), nullptr, nullptr)) << archive.GetLastError();
        return ReadBytes(path);
    }

    FakeProgressSink progress;
    FakePrompter prompter;
    NameCodec codec;
};

// One kind of edit together with the name its history step must carry. The change runs several
// times on equal archives, so it must look up its records afresh each time and keep no pointer
// between runs.
struct ChangeCase {
    const char* name;
    // Makes the change through the history (or records it); false when it could not.
    std::function<bool(PakArchive&, EditHistory&, const std::filesystem::path& dir)> change;
    const char* undoName;
};

// The order matters to the test that applies the changes in a row: an earlier change decides what
// a later one still finds.
std::vector<ChangeCase> GetChangeCases() {
    using Dir = const std::filesystem::path&;
    return {
        {"insert folder",
         [](PakArchive& a, EditHistory& h, Dir) {
             PakFolder* folder = a.AddFolder("maps\\New Folder");
             h.RecordFolderAdded(folder);
             return folder != nullptr;
         },
         "Insert Folder"},
        {"rename file",
         [](PakArchive& a, EditHistory& h, Dir) {
             PakFile* file = File(a, "maps", "level1.ter");
             // The old name is copied before the rename, because afterwards the archive can only
             // give the new one and the history needs the old one to undo it.
             const std::string old = a.GetFileName(file);
             if (!a.SetFileName(file, "level2.ter")) return false;
             h.RecordFileRenamed(file, old);
             return true;
         },
         "Rename File"},
        {"rename the second of two equal names",
         [](PakArchive& a, EditHistory& h, Dir) {
             // Only the second "dup.txt" is renamed. Undo must give the name back to that same
             // record and keep the list order, which a lookup by name alone could not tell apart.
             PakFile* file = SecondFile(a, nullptr, "dup.txt");
             if (!file || !a.SetFileName(file, "aaa.txt")) return false;
             h.RecordFileRenamed(file, "dup.txt");
             return true;
         },
         "Rename File"},
        {"rename folder and the folders below it",
         [](PakArchive& a, EditHistory& h, Dir) {
             PakFolder* maps = Folder(a, "maps");
             PakFolder* desert = Folder(a, "maps\\desert");
             // Each folder record holds its full path, so renaming "maps" does not rename
             // "maps\desert" by itself. Both are renamed and both old paths recorded in one call,
             // so a single undo brings them back together.
             std::vector<std::pair<PakFolder*, std::string>> old{{maps, "maps"}, {desert, "maps\\desert"}};
             if (!a.SetFolderName(maps, "levels") || !a.SetFolderName(desert, "levels\\desert")) return false;
             h.RecordFoldersRenamed(old);
             return true;
         },
         "Rename Folder"},
        {"delete one file",
         [](PakArchive& a, EditHistory& h, Dir) {
             // Unlike the renames, a removal goes through the history, which both carries it out
             // and records it. The result is the number of files removed.
             return h.RemoveFiles({File(a, nullptr, "readme.txt")}) == 1;
         },
         "Delete File"},
        {"delete files of equal names and from the scratch file",
         [](PakArchive& a, EditHistory& h, Dir) {
             // Mixes two equal names from the saved file with one entry that has not been saved
             // yet. All three make one step, so one undo must return them to their places in the
             // list.
             return h.RemoveFiles({File(a, nullptr, "dup.txt"), SecondFile(a, nullptr, "dup.txt"),
                                   File(a, nullptr, "packed.bin")}) == 3;
         },
         "Delete 3 Files"},
        {"delete a folder with the folders below it and their files",
         [](PakArchive& a, EditHistory& h, Dir) {
             // The child is passed before its parent. The files in both go too, but the count and
             // the step's name cover folders only: 2, not 2 plus the files.
             return h.RemoveFolders({Folder(a, "maps\\desert"), Folder(a, "maps")}) == 2;
         },
         "Delete 2 Folders"},
        {"delete the later of two records of one path",
         [](PakArchive& a, EditHistory& h, Dir) {
             PakFolder* first = Folder(a, "sounds");
             PakFolder* second = first;
             // A lookup gives the first "sounds" record, so the later one is found by walking on
             // from it. If there is no second record, second still equals first and the case
             // reports failure.
             for (PakFolder* f = a.GetNextFolder(first); f; f = a.GetNextFolder(f))
                 if (EqualsNoCase(f->GetName(), "sounds")) second = f;
             return second != first && h.RemoveFolders({second}) == 1;
         },
         "Delete Folder"},
        {"update from an edited copy",
         [](PakArchive& a, EditHistory& h, Dir) {
             PakFile* file = File(a, "maps\\desert", "sand.tga");
             // The old location must be read before SetFileData points the entry at the new data.
             // It is what the history is given to undo the update.
             const PakDataLocation old = a.GetFileDataLocation(file);
             PakBufferHandle buffer(a.CreateBuffer());
             const std::string bytes(800, 'e');
             if (!buffer->Allocate(std::uint32_t(bytes.size()), false)) return false;
             std::memcpy(buffer->GetData(), bytes.data(), bytes.size());
             // The entry is changed only if the compression succeeded, and the step is recorded
             // only if both calls did, so a failure leaves no step behind.
             if (!buffer->Compress(9) || !a.SetFileData(file, buffer.get())) return false;
             h.RecordDataReplaced(file, old);
             return true;
         },
         "Update File"},
        {"import a directory tree, replacing one entry",
         [](PakArchive& a, EditHistory& h, Dir dir) {
             FakeProgressSink progress;
             FakePrompter prompter;
             DesktopTransferDecisions decisions(prompter);
             NameCodec codec;
             ImportEngine engine(a, progress, decisions, codec);
             // The results of separate runs are compared byte for byte, so entries must be added
             // in the same order each time. A single worker keeps the order from depending on
             // which thread finishes first.
             engine.SetWorkerCount(1);
             ImportRequest request;
             // The directory brings three files and the single file a fourth. The last one lands
             // in the root, where it meets the existing "readme.txt".
             request.sources = {(dir / "disk").string(), (dir / "disk/readme.txt").string()};
             request.includeSubfolders = true;
             request.replaceExisting = true;
             request.level = 6;
             // What the archive adds or replaces between these two calls becomes one step.
             // EndImport must come before the step can be undone.
             h.BeginImport();
             const ImportReport report = engine.RunImport(request, nullptr, "");
             h.EndImport();
             return report.imported == 4;
         },
         // disk\new.txt, disk\readme.txt, disk\sub\deep.cfg are new; readme.txt is replaced.
         "Import 4 Files"},
    };
}

TEST_F(EditHistoryTest, EveryChangeUndoneAndRedoneGivesTheSameSave) {
    // Each case opens four equal archives: one unchanged, one changed, one undone and one redone.
    // Fresh archives keep a save or an undo in one run from influencing the next.
    for (bool indexNames : {false, true}) {
        for (const ChangeCase& c : GetChangeCases()) {
            SCOPED_TRACE(std::string(c.name) + (indexNames ? ", names indexed" : ""));
            std::string before;
            std::string after;
            {
                auto a = OpenFixture(indexNames);
                before = SaveBytes(*a, "before.pak");
            }
            {
                auto a = OpenFixture(indexNames);
                EditHistory history(*a);
                ASSERT_TRUE(c.change(*a, history, temp.path()));
                after = SaveBytes(*a, "after.pak");
            }
            // If the change left no trace in the save, the later comparisons with before and after
            // would pass without proving anything.
            ASSERT_NE(before, after) << "the change must show in the save";

            // Undone: the archive is as it was, in memory and in its save.
            {
                auto a = OpenFixture(indexNames);
                // Taken before the change, as the state that both undos below must reach.
                const std::vector<std::string> original = Describe(*a);
                EditHistory history(*a);
                ASSERT_TRUE(c.change(*a, history, temp.path()));
                const std::vector<std::string> changed = Describe(*a);
                EXPECT_EQ(history.GetUndoName(), c.undoName);
                EXPECT_EQ(history.GetRedoName(), "");
                ASSERT_TRUE(history.Undo());
                EXPECT_EQ(Describe(*a), original);
                EXPECT_EQ(history.GetUndoName(), "");
                // After the undo the step has moved over to the redo side under the same name.
                EXPECT_EQ(history.GetRedoName(), c.undoName);
                // Redone and undone once more, in memory.
                ASSERT_TRUE(history.Redo());
                EXPECT_EQ(Describe(*a), changed);
                // The second undo works on records that have been detached, put back and detached
                // or restored again, which a single undo would not exercise.
                ASSERT_TRUE(history.Undo());
                EXPECT_EQ(Describe(*a), original);
                EXPECT_EQ(SaveBytes(*a, "undone.pak"), before);
            }
            // Redone: the archive is as the change left it.
            {
                // Uses its own archive with one undo and one redo, and saves only at the end, so
                // the bytes can be held against a plain change.
                auto a = OpenFixture(indexNames);
                EditHistory history(*a);
                ASSERT_TRUE(c.change(*a, history, temp.path()));
                ASSERT_TRUE(history.Undo());
                ASSERT_TRUE(history.Redo());
                EXPECT_FALSE(history.CanRedo());
                EXPECT_EQ(SaveBytes(*a, "redone.pak"), after);
            }
        }
    }
}

TEST_F(EditHistoryTest, AllChangesInARowUndoInReverseAndRedoInOrder) {
    std::vector<ChangeCase> cases = GetChangeCases();
    // That one removes a file an earlier case renamed.
    std::erase_if(cases, [](const ChangeCase& c) {
        return std::string(c.name).find("delete files of equal names") != std::string::npos;
    });
    // Later changes work on what earlier ones left; those that find nothing left change nothing.
    auto applyAll = [&](PakArchive& a, EditHistory& history) {
        std::vector<std::string> names;
        for (const ChangeCase& c : cases) {
            // Only changes that report success add a name, so names lists the steps in the order
            // the history should hold them.
            if (c.change(a, history, temp.path())) names.push_back(c.undoName);
        }
        return names;
    };
    std::string before;
    std::string after;
    {
        auto a = OpenFixture(true);
        before = SaveBytes(*a, "before.pak");
    }
    {
        // The same sequence on a fresh archive, saved without any undo, gives the bytes that the
        // redone run must match.
        auto a = OpenFixture(true);
        EditHistory history(*a);
        applyAll(*a, history);
        after = SaveBytes(*a, "after.pak");
    }
    ASSERT_NE(before, after);
    // The first round stops after undoing everything and saves. The second goes on to redo, so its
    // archive is saved only once, at the end.
    for (bool redo : {false, true}) {
        SCOPED_TRACE(redo ? "redone" : "undone");
        auto a = OpenFixture(true);
        const std::vector<std::string> original = Describe(*a);
        EditHistory history(*a);
        const std::vector<std::string> names = applyAll(*a, history);
        const std::vector<std::string> changed = Describe(*a);
        // Seven of the nine changes take effect. Once "maps" has become "levels", the case that
        // deletes "maps" and its subfolder and the one that updates "sand.tga" find nothing. The
        // import still counts 4, although "readme.txt" is now added instead of replaced because it
        // was deleted before.
        EXPECT_EQ(names,
                  (std::vector<std::string>{"Insert Folder", "Rename File", "Rename File", "Rename Folder",
                                            "Delete File", "Delete Folder", "Import 4 Files"}));
        // Steps must come off newest first: "Import 4 Files" is undone first and "Insert Folder"
        // last. The loop needs exactly as many undos as there are names, which the CanUndo check
        // after it confirms.
        for (auto it = names.rbegin(); it != names.rend(); ++it) {
            EXPECT_EQ(history.GetUndoName(), *it);
            ASSERT_TRUE(history.Undo());
        }
        EXPECT_FALSE(history.CanUndo());
        EXPECT_EQ(Describe(*a), original);
        if (!redo) {
            EXPECT_EQ(SaveBytes(*a, "undone.pak"), before);
            continue;
        }
        // Redo runs forward through the same names, since the step undone last is the first to be
        // redone.
        for (const std::string& name : names) {
            EXPECT_EQ(history.GetRedoName(), name);
            ASSERT_TRUE(history.Redo());
        }
        EXPECT_EQ(Describe(*a), changed);
        EXPECT_EQ(SaveBytes(*a, "redone.pak"), after);
    }
}

// Undo and redo return the records a window should select afterwards. The pointers are compared
// with those from before the removal, so the history must put back the same objects and not
// copies.
TEST_F(EditHistoryTest, UndoTellsWhatToSelect) {
    auto a = OpenFixture(true);
    EditHistory history(*a);
    PakFile* one = File(*a, "maps\\desert", "sand.tga");
    PakFile* two = File(*a, "maps\\desert", "dune.odf");
    ASSERT_EQ(history.RemoveFiles({one, two}), 2u);
    std::optional<EditOutcome> outcome = history.Undo();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->files, (std::vector<PakFile*>{one, two}));
    outcome = history.Redo();
    ASSERT_TRUE(outcome);
    // Redo removes the files again, so there is nothing left to select.
    EXPECT_TRUE(outcome->files.empty());

    PakFolder* maps = Folder(*a, "maps");
    PakFolder* desert = Folder(*a, "maps\\desert");
    // The subfolder is passed first, yet the outcome must name "maps": the choice follows the tree
    // and not the order of the arguments.
    ASSERT_EQ(history.RemoveFolders({desert, maps}), 2u);
    outcome = history.Undo();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->folder, maps) << "the top of the removed subtree";

    ASSERT_TRUE(a->SetFolderName(maps, "levels") && a->SetFolderName(desert, "levels\\desert"));
    history.RecordFoldersRenamed({{maps, "maps"}, {desert, "maps\\desert"}});
    outcome = history.Undo();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->folder, maps);
    // The outcome names one folder only, so the path of the other is checked here to show that it
    // was undone as well.
    EXPECT_STREQ(a->GetFolderName(desert), "maps\\desert");
}

TEST_F(EditHistoryTest, ANewChangeForgetsWhatCouldBeRedoneAndFreesItsRecords) {
    auto a = OpenFixture(true);
    EditHistory history(*a);
    PakFolder* added = a->AddFolder("added");
    history.RecordFolderAdded(added);
    ASSERT_TRUE(history.Undo());
    // An undone addition leaves the list, but the archive keeps its record detached so that redo
    // can put it back.
    EXPECT_TRUE(a->IsDetachedFolder(added));
    EXPECT_EQ(history.GetRedoName(), "Insert Folder");

    PakFile* readme = File(*a, nullptr, "readme.txt");
    ASSERT_EQ(history.RemoveFiles({readme}), 1u);
    // A new step ends the redo side. No redo can need the undone folder any more, so its record
    // must be released along with the step.
    EXPECT_FALSE(history.CanRedo());
    EXPECT_FALSE(a->IsDetachedFolder(added)) << "the undone folder was freed";
    // The removed file is still needed to undo this removal, so its record stays until Clear drops
    // the step.
    EXPECT_TRUE(a->IsDetachedFile(readme));
    history.Clear();
    EXPECT_FALSE(history.CanUndo());
    EXPECT_FALSE(a->IsDetachedFile(readme)) << "the removed file was freed";
}

TEST_F(EditHistoryTest, KeepsTheNewestStepsOnly) {
    auto a = OpenFixture(true);
    EditHistory history(*a);
    std::vector<PakFile*> files;
    // Makes five steps more than the history holds. The removals of "f0" to "f4" fall off the old
    // end, and "f5" is the oldest that can still be undone.
    for (std::size_t i = 0; i < EditHistory::kMostSteps + 5; ++i) {
        files.push_back(AddStoredFile(*a, nullptr, "f" + std::to_string(i), "x"));
        ASSERT_EQ(history.RemoveFiles({files.back()}), 1u);
    }
    // The oldest removals can no longer be undone: their records are gone for good.
    std::size_t undone = 0;
    while (history.Undo()) ++undone;
    EXPECT_EQ(undone, EditHistory::kMostSteps);
    EXPECT_EQ(a->FindFile("f4"), nullptr);
    EXPECT_NE(a->FindFile("f5"), nullptr);
}

TEST_F(EditHistoryTest, NamesCountWhatTheyDidAndNothingIsRecordedForNoChange) {
    auto a = OpenFixture(true);
    EditHistory history(*a);
    EXPECT_EQ(history.GetUndoName(), "");
    EXPECT_FALSE(history.Undo());
    EXPECT_FALSE(history.Redo());

    // Nothing to remove, a rename to the same name, an import that added nothing.
    EXPECT_EQ(history.RemoveFiles({nullptr}), 0u);
    // A step that changes nothing would cost the user an undo without effect, so a rename to the
    // same name must not be recorded, and neither must an empty import.
    history.RecordFileRenamed(File(*a, nullptr, "readme.txt"), "readme.txt");
    history.RecordFoldersRenamed({{Folder(*a, "maps"), "maps"}});
    history.BeginImport();
    history.EndImport();
    EXPECT_FALSE(history.CanUndo());

    // An import that only made a folder.
    history.BeginImport();
    ASSERT_NE(a->AddFolder("only a folder"), nullptr);
    history.EndImport();
    // With no file imported the name carries no count.
    EXPECT_EQ(history.GetUndoName(), "Import");
    // Past EndImport the archive reports to nobody.
    ASSERT_NE(a->AddFolder("not recorded"), nullptr);
    // Only the import is undone. The folder added after EndImport stays, and its presence does not
    // stop the undo.
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(a->FindFolder("only a folder"), nullptr);
    EXPECT_NE(a->FindFolder("not recorded"), nullptr);

    std::vector<PakFile*> root;
    // The files are collected before any is removed, because removal would break the walk from one
    // to the next. The fixture has four in the root, two of them named "dup.txt", so the expected
    // name is "Delete 4 Files".
    for (PakFile* f = a->GetFirstFileInFolder(nullptr); f; f = a->GetNextFileInFolder(f)) root.push_back(f);
    ASSERT_EQ(history.RemoveFiles(root), root.size());
    EXPECT_EQ(history.GetUndoName(), "Delete " + std::to_string(root.size()) + " Files");
}

TEST_F(EditHistoryTest, AChangeMadePastTheHistoryEndsItInsteadOfUndoingWrongly) {
    auto a = OpenFixture(true);
    EditHistory history(*a);
    PakFile* file = File(*a, nullptr, "readme.txt");
    ASSERT_TRUE(a->SetFileName(file, "renamed.txt"));
    // The recorded rename refers to this file record, which the direct removal on the next line
    // takes out of the archive.
    history.RecordFileRenamed(file, "readme.txt");
    a->RemoveFile(file);  // not through the history
    // The step can no longer be applied. The undo must fail and empty both sides of the history,
    // since the remaining steps would rest on a state that no longer exists.
    EXPECT_FALSE(history.Undo());
    EXPECT_FALSE(history.CanUndo());
    EXPECT_FALSE(history.CanRedo());
}

}  // namespace
