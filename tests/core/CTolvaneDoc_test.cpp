// The archive document over a real archive: new, open, save with its progress lines, and the failures.
#include "document/CTolvaneDoc.h"

#include "document/DocumentCommands.h"
#include "document/SettingsKeys.h"
#include "tests/TestSupport.h"
#include "tests/core/DocumentFakes.h"
#include "tests/core/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstring>
#include <fstream>

namespace {

using Strings = std::vector<std::string>;

// Every test gets its own temporary directory, which is also where the archive keeps its
// scratch data file.
struct Fixture {
    // The order of the members matters: TMPDIR is pointed at the directory before the document is
    // made, and the prompter and host must exist before the document is handed them.
    TempDir dir;
    ScopedEnvironment tmpdir{"TMPDIR", dir.path().string()};
    FakePrompter prompter;
    FakeDocumentHost host;
    CTolvaneDoc document{prompter, host};
    FakeView view;
    Fixture() { document.AddView(&view); }

    // Puts the data straight into the archive, past the document, so tests that need the modified
    // flag set it themselves. A failed ASSERT in here ends only this helper, and the test goes on.
    void AddFile(const char* name, PakFolder* folder, const std::string& bytes) {
        PakFile* file = document.archive.AddFile(name, folder);
        ASSERT_NE(file, nullptr);
        PakBufferHandle buffer(document.archive.CreateBuffer());
        ASSERT_TRUE(buffer->Allocate(static_cast<std::uint32_t>(bytes.size()), false));
        std::memcpy(buffer->GetData(), bytes.data(), bytes.size());
        buffer->SetUnpackedSize(static_cast<std::uint32_t>(bytes.size()));
        ASSERT_TRUE(document.archive.SetFileData(file, buffer.get()));
    }

    // A saved archive holding one folder and, in it, one file per name.
    std::filesystem::path MakeArchive(const std::string& name, const Strings& files) {
        // Saves through the archive and not the document, so no prompt or progress call is
        // recorded before the test proper begins. The archive is closed again, which leaves the
        // document empty until the test opens the file.
        PakFolder* folder = document.archive.AddFolder("maps");
        for (const std::string& file : files) AddFile(file.c_str(), folder, "bytes of " + file);
        const std::filesystem::path path = dir / name;
        EXPECT_TRUE(document.archive.Save(path.c_str(), nullptr, nullptr));
        document.archive.Close();
        return path;
    }
};

std::string Read(const PakArchive& archive, const PakFile* file) {
    PakBufferHandle buffer(const_cast<PakArchive&>(archive).GetFileData(file));
    if (!buffer) return "<none>";
    return std::string(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetSize());
}

TEST(CTolvaneDoc, SaveShowsTheTitleRangeAndEveryStageLine) {
    Fixture f;
    Strings names;
    for (int i = 0; i < 10; ++i) names.push_back("f" + std::to_string(i) + ".txt");
    PakFolder* folder = f.document.archive.AddFolder("maps");
    for (const std::string& name : names) f.AddFile(name.c_str(), folder, "data " + name);
    f.document.SetModifiedFlag(true);

    ASSERT_TRUE(f.document.OnSaveDocument(f.dir / "out.pak"));
    // The range is one step for each of the ten files plus four for the other stages: sorting,
    // directory structure, copying and deleting.
    Strings expected{"Create", "Start Saving archive 14", "Action sorting archive data", "Step"};
    for (const std::string& name : names) {
        expected.push_back("Action processing " + name);
        expected.push_back("Step");
    }
    for (const char* line :
         {"writing directory structure", "copying temporary archive", "deleting temporary file(s)"}) {
        expected.push_back(std::string("Action ") + line);
        expected.push_back("Step");
    }
    expected.push_back("Finish");
    EXPECT_EQ(f.host.progress.CallsWithoutPumps(), expected);
    // Ten files and four other stages must add up to exactly the announced range, so the bar ends
    // full.
    EXPECT_EQ(f.host.progress.position, f.host.progress.range);
    // Every step is followed by a pump, and the start too.
    EXPECT_EQ(f.host.progress.calls[2], "Pump");
    EXPECT_EQ(f.host.progress.calls[f.host.progress.calls.size() - 2], "Pump");
    EXPECT_FALSE(f.document.IsModified());
    EXPECT_TRUE(f.prompter.prompts.empty());
    // Back at zero means that each BeginWait was matched by an EndWait.
    EXPECT_EQ(f.host.waitLevel, 0);
    EXPECT_EQ(f.host.events.front(), "BeginWait");
    EXPECT_EQ(f.host.events.back(), "EndWait");

    PakArchive reread;
    ASSERT_TRUE(reread.Open((f.dir / "out.pak").c_str()));
    EXPECT_EQ(reread.GetFileCount(), 10u);
    EXPECT_EQ(Read(reread, reread.FindFileByPath("maps\\f3.txt")), "data f3.txt");
}

TEST(CTolvaneDoc, ACancelledSaveLeavesTheFileAsItWasAndSaysNothing) {
    Fixture f;
    const auto path = f.MakeArchive("kept.pak", {"a.txt", "b.txt", "c.txt"});
    const std::string before = ReadBytes(path);
    ASSERT_TRUE(f.document.OnOpenDocument(path));
    f.AddFile("new.txt", nullptr, "new data");
    f.document.SetModifiedFlag(true);
    // Cancelled at each point the save reports: the start, an entry, the tables, the copy.
    for (const int pump : {2, 3, 5, 7, 8}) {
        // A fresh sink starts the pump count again for each round and drops the calls of the round
        // before.
        f.host.progress = FakeProgressSink{};
        // With four files, pump 1 follows the start, 2 the sorting, 3 to 6 the entries, 7 the
        // directory structure and 8 the copying. The rounds therefore stop at the sorting, the
        // first and third entries, the tables and the copy.
        f.host.progress.cancelFromPump = pump;
        EXPECT_FALSE(f.document.OnSaveDocument(path)) << pump;
        EXPECT_EQ(ReadBytes(path), before) << pump;
        // Nothing is left beside the archive, and nothing is asked or told.
        std::size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(f.dir.path())) {
            // Only .pak names are counted, because the directory also serves as TMPDIR and may
            // hold the archive's scratch data file.
            if (entry.path().extension() == ".pak") ++entries;
        }
        EXPECT_EQ(entries, 1u) << pump;
        EXPECT_TRUE(f.prompter.prompts.empty()) << pump;
        // The flag must survive a cancelled save, or the added entry could be lost on closing
        // without a question.
        EXPECT_TRUE(f.document.IsModified());
        EXPECT_EQ(f.host.progress.calls.back(), "Finish");
        EXPECT_EQ(f.host.waitLevel, 0);
    }
    // The document still holds its data and saves when not cancelled.
    f.host.progress = FakeProgressSink{};
    ASSERT_TRUE(f.document.OnSaveDocument(path));
    PakArchive reread;
    ASSERT_TRUE(reread.Open(path.c_str()));
    // Three files from the original archive and the one added since.
    EXPECT_EQ(reread.GetFileCount(), 4u);
    EXPECT_EQ(Read(reread, reread.FindFileByPath("maps\\b.txt")), "bytes of b.txt");
    EXPECT_EQ(Read(reread, reread.FindFileByPath("new.txt")), "new data");
}

TEST(CTolvaneDoc, SaveShowsEntryNamesInTheCodePageAsDisplayText) {
    Fixture f;
    f.AddFile("caf\xE9.txt", nullptr, "coffee");  // windows-1252 bytes, the default code page
    ASSERT_TRUE(f.document.OnSaveDocument(f.dir / "out.pak"));
    // A reference, so the search after the second save sees that save's calls too.
    const Strings& calls = f.host.progress.calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Action processing caf\xC3\xA9.txt"), calls.end());

    // The same byte E9 is now read as a Greek iota, CE B9 in UTF-8. The stored name does not
    // change, only the way it is displayed.
    f.document.SetNameCodec(NameCodec("ISO-8859-7"));
    ASSERT_TRUE(f.document.OnSaveDocument(f.dir / "out.pak"));
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Action processing caf\xCE\xB9.txt"), calls.end());
}

TEST(CTolvaneDoc, SaveWithoutFilesOrWithoutAWindowRunsWithoutProgress) {
    {
        Fixture f;
        f.document.archive.AddFolder("empty");
        f.document.SetModifiedFlag(true);
        ASSERT_TRUE(f.document.OnSaveDocument(f.dir / "folders.pak"));
        // With no files there is no Create either; Finish is called regardless, so the sink must
        // accept it without a window.
        EXPECT_EQ(f.host.progress.calls, Strings{"Finish"});
        EXPECT_FALSE(f.document.IsModified());
        PakArchive reread;
        ASSERT_TRUE(reread.Open((f.dir / "folders.pak").c_str()));
        EXPECT_EQ(reread.GetFolderCount(), 1u);
    }
    {
        Fixture f;
        f.AddFile("root.txt", nullptr, "root");
        // The window cannot be made, yet the save must go through: progress display is optional,
        // so Start, Step and Pump are left out and the result is the same.
        f.host.progress.createSucceeds = false;
        f.document.SetModifiedFlag(true);
        ASSERT_TRUE(f.document.OnSaveDocument(f.dir / "nowindow.pak"));
        EXPECT_EQ(f.host.progress.calls, (Strings{"Create", "Finish"}));
        EXPECT_FALSE(f.document.IsModified());
    }
}

TEST(CTolvaneDoc, FailedSaveTellsTheUserAndKeepsTheModifiedFlag) {
    Fixture f;
    f.AddFile("root.txt", nullptr, "root");
    // The directory "missing" is never created, so the temporary file cannot be made there. The
    // path name is set by hand because the later question about unsaved changes takes "out.pak"
    // from it.
    f.document.SetPathName(f.dir / "missing" / "out.pak");
    f.document.SetModifiedFlag(true);
    EXPECT_FALSE(f.document.OnSaveDocument(f.dir / "missing" / "out.pak"));
    ASSERT_EQ(f.prompter.prompts.size(), 1u);
    // The first line as it always was, the reason below it.
    EXPECT_EQ(f.prompter.prompts[0].text, "Failed to save document.\ncannot create a temporary file in " +
                                              (f.dir / "missing").string() + ": No such file or directory");
    EXPECT_EQ(f.prompter.prompts[0].buttons, PromptButtons::Ok);
    EXPECT_EQ(f.prompter.prompts[0].icon, PromptIcon::Exclamation);
    EXPECT_TRUE(f.document.IsModified());
    EXPECT_EQ(f.host.progress.CallsWithoutPumps().back(), "Finish");
    EXPECT_EQ(f.host.waitLevel, 0);
    // The entry is still readable from where it lay.
    EXPECT_EQ(Read(f.document.archive, f.document.archive.FindFile("root.txt")), "root");

    // Quitting afterwards asks again.
    f.prompter.answers = {PromptAnswer::Cancel};
    // False means that the caller must not go on closing: the user cancelled, and the changes are
    // still unsaved.
    EXPECT_FALSE(f.document.SaveModified());
    EXPECT_EQ(f.prompter.prompts.back().text, "Save changes to out.pak?");
}

TEST(CTolvaneDoc, OpenLoadsTheArchiveResetsTheCurrentFolderAndRefreshesTheStatusBar) {
    Fixture f;
    const auto path = f.MakeArchive("a.pak", {"x.txt"});
    // The folder and the flag are set to values that opening has to undo, so the checks below
    // cannot pass merely because of the initial state.
    f.document.currentFolder = PathOnlyFolderMarker();
    f.document.SetModifiedFlag(true);

    ASSERT_TRUE(f.document.OnOpenDocument(path));
    EXPECT_EQ(f.document.currentFolder, nullptr);
    EXPECT_FALSE(f.document.IsModified());
    EXPECT_EQ(f.document.archive.GetFileCount(), 1u);
    EXPECT_EQ(f.host.poster.posted, std::vector<int>{kStatusRefreshCommand});

    // Without a main window nothing is posted.
    f.host.hasMainWindow = false;
    ASSERT_TRUE(f.document.OnOpenDocument(path));
    // Still the one post from the first opening.
    EXPECT_EQ(f.host.poster.posted.size(), 1u);
}

TEST(CTolvaneDoc, OpeningSomethingElseThanAnArchiveFailsAndLeavesItEmpty) {
    Fixture f;
    const auto path = f.MakeArchive("a.pak", {"x.txt"});
    ASSERT_TRUE(f.document.OnOpenDocument(path));
    // Drops the post from the successful opening, so that the check at the end sees only what the
    // failed one does.
    f.host.poster.posted.clear();

    // The views must have dropped the old records before the message box can let them paint.
    struct PromptCountingView : DocumentView {
        FakePrompter* prompter = nullptr;
        std::vector<std::size_t> promptsSeen;
        void OnUpdate(DocumentView*, const UpdateHint& hint) override {
            // An update without a hint asks for a full refresh. Noting the number of prompts at
            // that moment shows the order of the two: 0 means that the refresh came before the
            // message box.
            if (!hint) promptsSeen.push_back(prompter->prompts.size());
        }
    } view;
    view.prompter = &f.prompter;
    f.document.AddView(&view);

    WriteBytes(f.dir / "note.txt", "this is not an archive at all, just text");
    EXPECT_FALSE(f.document.OnOpenDocument(f.dir / "note.txt"));
    EXPECT_EQ(view.promptsSeen, std::vector<std::size_t>{0});
    // The view is a local declared after the fixture, so it is destroyed first; the document must
    // not keep a pointer to it.
    f.document.RemoveView(&view);
    ASSERT_EQ(f.prompter.prompts.size(), 1u);
    EXPECT_EQ(f.prompter.prompts[0].text,
              "Failed to open document.\nnot an archive: unknown layout tag or version");
    EXPECT_EQ(f.prompter.prompts[0].buttons, PromptButtons::Ok);
    EXPECT_EQ(f.prompter.prompts[0].icon, PromptIcon::Exclamation);
    // The archive opened before is gone as well: a failed opening does not bring the old content
    // back.
    EXPECT_TRUE(f.document.archive.IsEmpty());
    EXPECT_EQ(f.document.currentFolder, nullptr);
    EXPECT_TRUE(f.host.poster.posted.empty());
}

TEST(CTolvaneDoc, NewGivesAnEmptyDocpArchiveAtTheRoot) {
    Fixture f;
    f.AddFile("x.txt", nullptr, "x");
    f.document.currentFolder = f.document.archive.AddFolder("maps");
    f.document.SetPathName(f.dir / "a.pak");
    f.document.SetModifiedFlag(true);
    // Together with the lines above this makes each property differ from that of a new document:
    // content, folder, path, flag and kind.
    f.document.archive.SetKind(ArchiveKind::Nork());

    ASSERT_TRUE(f.document.OnNewDocument());
    EXPECT_TRUE(f.document.archive.IsEmpty());
    EXPECT_EQ(f.document.archive.GetKind(), ArchiveKind::Docp());
    EXPECT_EQ(f.document.currentFolder, nullptr);
    EXPECT_TRUE(f.document.GetPathName().empty());
    EXPECT_FALSE(f.document.IsModified());
    EXPECT_EQ(f.host.poster.posted, std::vector<int>{kStatusRefreshCommand});
}

TEST(CTolvaneDoc, AFailedOpenNeverLetsTheEmptiedArchiveReplaceTheFileOpenBefore) {
    Fixture f;
    const auto path = f.MakeArchive("a.pak", {"x.txt", "y.txt"});
    const std::string before = ReadBytes(path);
    DocumentCommands commands(f.document, f.host);
    ASSERT_TRUE(commands.OpenDocumentFile(path));
    f.document.currentFolder = f.document.archive.FindFolder("maps");
    // A removed entry makes the document differ from its file, so the next opening first asks
    // about saving.
    f.document.archive.RemoveFile(f.document.archive.FindFile("y.txt"));
    f.document.SetModifiedFlag(true);

    WriteBytes(f.dir / "bad.pak", "DOCP but too short");
    // The first answer declines to save the changes, the second closes the message about the
    // failed opening.
    f.prompter.answers = {PromptAnswer::No, PromptAnswer::Ok};
    EXPECT_FALSE(commands.OpenDocumentFile(f.dir / "bad.pak"));
    // The path has to be cleared together with the content. If a.pak stayed the document's path,
    // the next save would write the empty archive over it.
    EXPECT_TRUE(f.document.GetPathName().empty());
    EXPECT_EQ(f.document.currentFolder, nullptr);
    EXPECT_TRUE(f.document.archive.IsEmpty());
    // The views were told to drop what they showed.
    ASSERT_FALSE(f.view.updates.empty());
    // No hint stands for a full refresh, which makes a view let go of records belonging to the
    // closed archive.
    EXPECT_FALSE(f.view.updates.back().hint.has_value());

    // With no path the save has to ask for a name, and the empty answer stands for a dismissed
    // dialog. Nothing is written then.
    f.host.saveAnswers = {std::nullopt};
    EXPECT_FALSE(commands.FileSave());
    EXPECT_EQ(ReadBytes(path), before);
}

// Another program's change to the file the document was opened from: saved over only when the
// user says so, whichever way the file changed.
TEST(CTolvaneDoc, SavingOverAFileChangedOnDiskAsksFirst) {
    // One way of changing the file from outside, given as a plain function pointer, so the lambdas
    // below cannot capture anything.
    struct Case {
        const char* name;
        void (*change)(const std::filesystem::path&);
    };
    const Case cases[] = {
        {"replaced by a new file",
         [](const std::filesystem::path& path) {
             PakArchive other;
             other.AddFolder("theirs");
             ASSERT_TRUE(other.Save(path.c_str(), nullptr, nullptr));
         }},
        {"written in place",
         [](const std::filesystem::path& path) {
             // The stream is a temporary, closed at the end of the statement, so the added bytes
             // are in the file before the next save looks at it.
             std::ofstream(path, std::ios::binary | std::ios::app) << "appended";
         }},
        {"touched",
         [](const std::filesystem::path& path) {
             // Leaves the access time alone and sets the modification time to 1,000,000 seconds
             // after the epoch. Size and content stay the same, so the time alone has to give the
             // change away.
             const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const auto path = f.MakeArchive("a.pak", {"x.txt"});
        ASSERT_TRUE(f.document.OnOpenDocument(path));
        f.document.archive.AddFolder("mine");
        f.document.SetModifiedFlag(true);
        // Saved unchanged, no question; the save is what later changes are measured from.
        ASSERT_TRUE(f.document.OnSaveDocument(path));
        EXPECT_TRUE(f.prompter.prompts.empty());
        // The save just made cleared the flag; it is set again so that the refused save below can
        // be seen to keep it.
        f.document.SetModifiedFlag(true);

        c.change(path);
        // Read after the change, since a refused save must preserve the other program's version
        // and not the document's own.
        const std::string theirs = ReadBytes(path);
        f.prompter.answers = {PromptAnswer::No};
        EXPECT_FALSE(f.document.OnSaveDocument(path));
        ASSERT_EQ(f.prompter.prompts.size(), 1u);
        EXPECT_EQ(f.prompter.prompts[0].text,
                  "a.pak was changed by another program since it was opened.\nSave over it?");
        EXPECT_EQ(f.prompter.prompts[0].buttons, PromptButtons::YesNo);
        EXPECT_EQ(ReadBytes(path), theirs);
        EXPECT_TRUE(f.document.IsModified());

        f.prompter.answers = {PromptAnswer::Yes};
        ASSERT_TRUE(f.document.OnSaveDocument(path));
        EXPECT_EQ(f.prompter.prompts.size(), 2u);
        PakArchive reread;
        ASSERT_TRUE(reread.Open(path.c_str()));
        // After a Yes the file holds the document's content again, including the data of x.txt,
        // which the document must still be able to supply although its file was changed underneath
        // it.
        EXPECT_NE(reread.FindFolder("mine"), nullptr);
        EXPECT_EQ(Read(reread, reread.FindFile("x.txt")), "bytes of x.txt");
        // A file that is gone has nothing to lose: saved without a question.
        std::filesystem::remove(path);
        ASSERT_TRUE(f.document.OnSaveDocument(path));
        // Still two prompts, so saving to the removed path added none.
        EXPECT_EQ(f.prompter.prompts.size(), 2u);
    }
}

TEST(CTolvaneDoc, AWriteProtectedFileIsSavedOverOnlyWhenTheUserSaysSo) {
    Fixture f;
    const auto path = f.MakeArchive("ro.pak", {"x.txt"});
    ASSERT_TRUE(f.document.OnOpenDocument(path));
    f.document.archive.AddFolder("mine");
    // Done after the opening, yet the single prompt below is about write protection: a change of
    // mode alone does not count as a change by another program.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const std::string before = ReadBytes(path);

    f.prompter.answers = {PromptAnswer::No};
    EXPECT_FALSE(f.document.OnSaveDocument(path));
    ASSERT_EQ(f.prompter.prompts.size(), 1u);
    EXPECT_EQ(f.prompter.prompts[0].text, "ro.pak is write-protected.\nSave over it anyway?");
    EXPECT_EQ(f.prompter.prompts[0].buttons, PromptButtons::YesNo);
    EXPECT_EQ(ReadBytes(path), before);

    f.prompter.answers = {PromptAnswer::Yes};
    ASSERT_TRUE(f.document.OnSaveDocument(path));
    EXPECT_EQ(f.prompter.prompts.size(), 2u);
    EXPECT_NE(ReadBytes(path), before);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The saved file keeps the mode of the one it replaces. The mask 07777 takes the permission
    // and special bits and drops the file type.
    EXPECT_EQ(info.st_mode & 07777, 0444u);
}

TEST(CTolvaneDoc, AFileWithOtherHardLinksIsNotSavedOver) {
    Fixture f;
    const auto path = f.MakeArchive("linked.pak", {"x.txt"});
    // The second name is made before the opening, so the document finds a file with two links from
    // the start.
    ASSERT_EQ(::link(path.c_str(), (f.dir / "other.pak").c_str()), 0);
    ASSERT_TRUE(f.document.OnOpenDocument(path));
    f.document.archive.AddFolder("mine");
    const std::string before = ReadBytes(path);
    EXPECT_FALSE(f.document.OnSaveDocument(path));
    ASSERT_EQ(f.prompter.prompts.size(), 1u);
    EXPECT_EQ(
        f.prompter.prompts[0].text,
        "linked.pak has other hard links, which would keep the old archive.\nSave it under another name "
        "instead.");
    // There is only an Ok button: unlike with a write-protected file, the user cannot choose to go
    // ahead.
    EXPECT_EQ(f.prompter.prompts[0].buttons, PromptButtons::Ok);
    EXPECT_EQ(ReadBytes(path), before);
    // Under another name it saves.
    ASSERT_TRUE(f.document.OnSaveDocument(f.dir / "copy.pak"));
}

// An opened archive of twelve files with one more added, and the setting to save in place on.
struct InPlaceFixture : Fixture {
    FakeSettingsStore settings;
    std::filesystem::path path;
    std::string before;

    InPlaceFixture() {
        path = MakeArchive("a.pak", {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "fa", "fb"});
        // The setting is stored before the document gets the store. The new file is added after
        // the opening, because opening replaces the content of the archive.
        Settings::SaveInPlace.Write(settings, 1);
        document.SetSettings(&settings);
        EXPECT_TRUE(document.OnOpenDocument(path));
        AddFile("new.txt", nullptr, std::string(10240, 'n'));
        document.SetModifiedFlag(true);
        before = ReadBytes(path);
    }
    // True when the file has grown and everything from byte 24 to its old end is unchanged; the
    // first 24 bytes may differ. Needs a "before" longer than 24 bytes, as the length would
    // otherwise wrap around or the comparison throw.
    bool Appended() const {
        const std::string now = ReadBytes(path);
        return now.size() > before.size() && now.compare(24, before.size() - 24, before, 24) == 0;
    }
};

TEST(CTolvaneDoc, WithSaveInPlaceOnAQuickSaveAppendsWithoutAProgressWindow) {
    InPlaceFixture f;
    ASSERT_TRUE(f.document.OnSaveDocument(f.path));
    EXPECT_TRUE(f.Appended());
    EXPECT_TRUE(f.document.archive.WasLastSaveInPlace());
    // Finish alone, which is harmless on a window never made.
    EXPECT_EQ(f.host.progress.calls, Strings{"Finish"});
    EXPECT_FALSE(f.document.IsModified());
    // A save in place is silent: a status line appears only when the whole archive was written
    // instead.
    EXPECT_EQ(std::count_if(f.host.events.begin(), f.host.events.end(),
                            [](const std::string& e) { return e.rfind("Status", 0) == 0; }),
              0);
    // The save is what the next one is measured from: no question, appended again.
    f.before = ReadBytes(f.path);
    // Even a removal makes the file longer, since the save appends and does not reclaim the space
    // of f3. Appended would return false for a file that shrank.
    f.document.archive.RemoveFile(f.document.archive.FindFile("f3"));
    ASSERT_TRUE(f.document.OnSaveDocument(f.path));
    EXPECT_TRUE(f.prompter.prompts.empty());
    EXPECT_TRUE(f.Appended());
}

TEST(CTolvaneDoc, WithSaveInPlaceOffTheWholeArchiveIsWritten) {
    InPlaceFixture f;
    // Written to the store the document already holds, so the setting has to be looked up when
    // saving and not when the store is handed over.
    Settings::SaveInPlace.Write(f.settings, 0);
    ASSERT_TRUE(f.document.OnSaveDocument(f.path));
    EXPECT_FALSE(f.document.archive.WasLastSaveInPlace());
    EXPECT_FALSE(f.Appended());
    // A whole save copies only what is in use, so no bytes are left that nothing refers to.
    EXPECT_EQ(f.document.archive.GetUnreferencedBytes(), 0u);
}

TEST(CTolvaneDoc, ASlowSaveInPlaceShowsItsWindowOnlyAfterTheQuietTime) {
    InPlaceFixture f;
    // Each look at the clock is 200 ms after the one before.
    auto now = std::chrono::steady_clock::time_point{};
    f.document.SetClock([&now] { return now += std::chrono::milliseconds(200); });
    ASSERT_TRUE(f.document.OnSaveDocument(f.path));
    EXPECT_TRUE(f.Appended());
    // The start, stage 1 at 200 ms: still quiet; stage 2 at 400 ms opens the window.
    const Strings& calls = f.host.progress.calls;
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "Create");
    // Twelve files from the archive and the added one, plus the same four stages as in a whole
    // save: 13 + 4 = 17.
    EXPECT_EQ(calls[1], "Start Saving archive 17");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Action processing new.txt"), calls.end());
    // The sorting stage passed while the save was still quiet, and its line is not shown
    // afterwards.
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "Action sorting archive data"), calls.end());
}

TEST(CTolvaneDoc, ACancelledSaveInPlaceLeavesTheFileAndAsksNothingNextTime) {
    InPlaceFixture f;
    auto now = std::chrono::steady_clock::time_point{};
    // One second per look at the clock passes the quiet time at once, so the window opens and its
    // first pump can cancel.
    f.document.SetClock([&now] { return now += std::chrono::seconds(1); });
    f.host.progress.cancelFromPump = 1;
    EXPECT_FALSE(f.document.OnSaveDocument(f.path));
    EXPECT_EQ(ReadBytes(f.path), f.before);
    EXPECT_TRUE(f.prompter.prompts.empty());
    EXPECT_TRUE(f.document.IsModified());
    // Zero turns cancelling off. The save that follows must not take traces of the abandoned one
    // for another program's change, hence the check for no prompts.
    f.host.progress.cancelFromPump = 0;
    ASSERT_TRUE(f.document.OnSaveDocument(f.path));
    EXPECT_TRUE(f.prompter.prompts.empty());
    EXPECT_TRUE(f.Appended());
}

TEST(CTolvaneDoc, WhenTheWholeSaveIsMadeInsteadTheStatusBarSaysWhy) {
    InPlaceFixture f;
    // Seven of the twelve stored files go, which is more than half even before the added file is
    // counted, so saving in place is given up.
    for (const char* name : {"f0", "f1", "f2", "f3", "f4", "f5", "f6"})
        f.document.archive.RemoveFile(f.document.archive.FindFile(name));
    ASSERT_TRUE(f.document.OnSaveDocument(f.path));
    EXPECT_FALSE(f.Appended());
    // Picks the status lines out of the host's events anew at each call, so clearing the events
    // between the saves is enough to separate them.
    const auto statusLines = [&f] {
        Strings lines;
        for (const std::string& event : f.host.events)
            if (event.rfind("Status ", 0) == 0) lines.push_back(event);
        return lines;
    };
    EXPECT_EQ(statusLines(), Strings{"Status Saved in full: more than half of the entries change"});
    // Save As writes a new file, without a word.
    f.host.events.clear();
    ASSERT_TRUE(f.document.OnSaveDocument(f.dir / "copy.pak"));
    EXPECT_TRUE(statusLines().empty());
}

TEST(SaveProgressCallback, SetsTheActionLineByStageThenStepsAndPumps) {
    struct Case {
        int stage;
        const char* text;
        Strings calls;
    };
    // Stage 2 is the only one to show the text it is given, converted to UTF-8, with null shown as
    // an empty name; stage 4 ignores its path. Stage 0 only pumps, and the unknown stage 6 steps
    // without changing the action line.
    const Case cases[] = {
        {1, nullptr, {"Action sorting archive data", "Step", "Pump"}},
        {2, "maps.txt", {"Action processing maps.txt", "Step", "Pump"}},
        {2, "caf\xE9.txt", {"Action processing caf\xC3\xA9.txt", "Step", "Pump"}},
        {2, nullptr, {"Action processing ", "Step", "Pump"}},
        {3, nullptr, {"Action writing directory structure", "Step", "Pump"}},
        {4, "/data/a.pak", {"Action copying temporary archive", "Step", "Pump"}},
        {5, nullptr, {"Action deleting temporary file(s)", "Step", "Pump"}},
        {0, "x", {"Pump"}},
        {6, nullptr, {"Step", "Pump"}},
    };
    for (const Case& c : cases) {
        FakeProgressSink sink;
        const NameCodec codec;
        SaveProgressTarget target{sink, codec};
        EXPECT_EQ(SaveProgressCallback(c.stage, c.text, &target), 0);
        EXPECT_EQ(sink.calls, c.calls) << "stage " << c.stage;
    }
    // Without a target there is nothing to show or to ask, and the callback returns 0, which lets
    // the save go on.
    EXPECT_EQ(SaveProgressCallback(1, nullptr, nullptr), 0);
}

TEST(SaveProgressCallback, CancelsOnceTheWindowSaysSo) {
    FakeProgressSink sink;
    // The first pump lets the save continue and the second cancels it: the callback returns 1 and
    // notes the fact in the target, where the caller can tell a cancelled save from a failed one.
    sink.cancelFromPump = 2;
    const NameCodec codec;
    SaveProgressTarget target{sink, codec};
    EXPECT_EQ(SaveProgressCallback(1, nullptr, &target), 0);
    EXPECT_FALSE(target.cancelled);
    EXPECT_EQ(SaveProgressCallback(2, "a.txt", &target), 1);
    EXPECT_TRUE(target.cancelled);
    // Once cancelled, a later call returns 1 again, even for stage 0, which does nothing but pump.
    EXPECT_EQ(SaveProgressCallback(0, nullptr, &target), 1);
}

}  // namespace
