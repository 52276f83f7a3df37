// Viewing an archive file: the scratch copy's name and contents, and the desktop's answers.
#include "ui/FileViewer.h"

#include "archive/PakArchive.h"
#include "document/NameCodec.h"
#include "tests/core/Fakes.h"
#include "tests/core/TransferFixtures.h"
#include "tests/core/UiFixtures.h"
#include "ui/FileOpener.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// MakeScratchFileName has to yield a single path component. Separators, the drive colon and
// control characters become "_", a name that starts with a dot gets a "_" in front, and the code
// page bytes come out as UTF-8. Thus "..\\x.txt" first turns into ".._x.txt" and then into
// "_.._x.txt".
TEST(ScratchFileName, NamesStayInsideTheDirectoryAndKeepTheirExtension) {
    NameCodec codec("windows-1252");
    struct Case {
        const char* entry;
        const char* file;
    };
    const Case cases[] = {
        {"readme.txt", "readme.txt"},
        {"..\\x.txt", "_.._x.txt"},
        {"a/b.wav", "a_b.wav"},
        {"/etc/passwd", "_etc_passwd"},
        {".hidden.cfg", "_.hidden.cfg"},
        {".", "_."},
        {"..", "_.."},
        {"c:boot.ini", "c_boot.ini"},
        {"tab\there.txt", "tab_here.txt"},
        {"\x7f.bmp", "_.bmp"},
        {"caf\xE9.txt", "caf\xC3\xA9.txt"},
    };
    for (const Case& c : cases) {
        std::string name = MakeScratchFileName(c.entry, codec);
        EXPECT_EQ(name, c.file) << c.entry;
        // filename() gives back the whole string only when the name has no directory part, so this
        // holds whatever the table says. It can't catch "." or "..", which are their own filename;
        // the table rows do that.
        EXPECT_EQ(fs::path(name).filename().string(), name) << c.entry;
    }
}

// Each test views an entry of the base fixture's archive into a scratch directory of its own. The
// fakes stand in for the desktop and the user, so a test sets their replies first and reads their
// records afterwards.
class FileViewerTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // scratch lies under the base fixture's temp, so the base set-up has to run before this
        // line.
        scratch = temp / "scratch";
        fs::create_directory(scratch);
    }

    // The pointer goes through unchecked, so a test can pass null to see how ViewArchiveFile
    // itself takes it.
    ViewFileResult View(const PakFile* file) {
        return ViewArchiveFile(archive.get(), file, scratch, codec, opener, prompter);
    }

    fs::path scratch;
    NameCodec codec{"windows-1252"};
    FakeFileOpener opener;
    FakePrompter prompter;
};

TEST_F(FileViewerTest, WritesTheExpandedBytesAndOpensThem) {
    std::string text(5000, 'q');
    PakFile* file = AddStoredFile(*archive, archive->AddFolder("maps"), "level.txt", text, 9);
    ASSERT_NE(file, nullptr);
    // 5000 equal bytes compress well. Without this check the test could pass on an entry stored as
    // it is and prove nothing about expanding.
    ASSERT_TRUE(file->IsCompressed());

    ViewFileResult result = View(file);
    EXPECT_EQ(result.outcome, ViewFileOutcome::Opened);
    EXPECT_EQ(result.copyPath, scratch / "level.txt");
    EXPECT_EQ(ReadBytes(scratch / "level.txt"), text);
    EXPECT_EQ(opener.opened, (std::vector<fs::path>{scratch / "level.txt"}));
    // What the opener recorded is compared as well as the file on disk, because the copy must be
    // complete by the time the desktop is asked to open it.
    EXPECT_EQ(opener.contentsWhenOpened, (std::vector<std::string>{text}));
    EXPECT_TRUE(prompter.prompts.empty());
    EXPECT_TRUE(opener.chosen.empty());
}

// NoAssociation is the one launch result here that leads to a question. After Yes the chooser gets
// the path of the copy already written, not a new one.
TEST_F(FileViewerTest, NoProgramAsksAndShowsTheChooserOnYes) {
    PakFile* file = AddStoredFile(*archive, nullptr, "model.msh", "mesh");
    opener.result = FileOpenResult::NoAssociation;
    prompter.answers = {PromptAnswer::Yes};
    ViewFileResult result = View(file);
    EXPECT_EQ(result.outcome, ViewFileOutcome::ChooserShown);
    // This must be an ASSERT, since the lines below index the first prompt.
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(prompter.prompts[0].text,
              "This file type has no associated Program registered.\nDo you want to register a program now?\n"
              "(NOTE: May not work on Windows NT!)");
    EXPECT_EQ(prompter.prompts[0].buttons, PromptButtons::YesNo);
    EXPECT_EQ(opener.chosen, (std::vector<fs::path>{scratch / "model.msh"}));
}

TEST_F(FileViewerTest, TheTableTextTypesOpenAsPlainTextWhateverTheirName) {
    struct Case {
        const char* name;
        const char* contentType;
    };
    // .odf and .otf would be OpenDocument files to the desktop; here they are game text.
    const Case cases[] = {
        {"tank.odf", "text/plain"},
        {"mission.OTF", "text/plain"},
        {"intro.des", "text/plain"},
        {"game.ini", "text/plain"},
        {"setup.cfg", "text/plain"},
        {"drivers.inf", "text/plain"},
        {"readme.txt", "text/plain"},
        {"level.ter", ""},
        {"logo.tga", ""},
        {"boom.wav", ""},
        {"data.xyz", ""},
        {"noextension", ""},
    };
    // With no program and a Yes, every case passes through both the launch and the chooser, which
    // is why two content types are expected per case.
    opener.result = FileOpenResult::NoAssociation;
    for (const Case& c : cases) {
        // The opener outlives the loop, so its record is emptied to keep one case's types out of
        // the next.
        opener.contentTypes.clear();
        prompter.answers = {PromptAnswer::Yes};
        PakFile* file = AddStoredFile(*archive, nullptr, c.name, "words");
        ASSERT_NE(file, nullptr) << c.name;
        EXPECT_EQ(View(file).outcome, ViewFileOutcome::ChooserShown) << c.name;
        // The chooser is asked for the same type as the launch.
        EXPECT_EQ(opener.contentTypes, (std::vector<std::string>{c.contentType, c.contentType})) << c.name;
    }
}

// Declining comes after the copy was written, and the copy stays in the scratch directory.
TEST_F(FileViewerTest, NoProgramAndNoLeavesTheCopyAndNothingElse) {
    PakFile* file = AddStoredFile(*archive, nullptr, "model.msh", "mesh");
    opener.result = FileOpenResult::NoAssociation;
    prompter.answers = {PromptAnswer::No};
    EXPECT_EQ(View(file).outcome, ViewFileOutcome::NoProgramDeclined);
    EXPECT_TRUE(opener.chosen.empty());
    EXPECT_EQ(ReadBytes(scratch / "model.msh"), "mesh");
}

// Failed takes another path than NoAssociation: it is reported as NotOpened, and the user is asked
// nothing.
TEST_F(FileViewerTest, OtherDesktopErrorsAreIgnored) {
    PakFile* file = AddStoredFile(*archive, nullptr, "a.txt", "a");
    opener.result = FileOpenResult::Failed;
    EXPECT_EQ(View(file).outcome, ViewFileOutcome::NotOpened);
    EXPECT_TRUE(prompter.prompts.empty());
    EXPECT_TRUE(opener.chosen.empty());
}

TEST_F(FileViewerTest, AnEmptyFileIsViewedAsAnEmptyCopy) {
    PakFile* empty = AddStoredFile(*archive, nullptr, "empty.txt", "");
    ASSERT_NE(empty, nullptr);
    const ViewFileResult result = View(empty);
    EXPECT_EQ(result.outcome, ViewFileOutcome::Opened);
    EXPECT_EQ(result.copyPath, scratch / "empty.txt");
    // The expected vector holds one empty string. An empty vector would mean that the opener was
    // never reached.
    EXPECT_EQ(opener.contentsWhenOpened, std::vector<std::string>{""});
}

// A damaged entry, a null file and a null archive all end as NothingDone, before the opener is
// called.
TEST_F(FileViewerTest, DamagedDataOrNoFileDoesNothing) {
    PakFile* damaged = AddShortExpandingEntry(*archive, nullptr, "short.txt", "four", 5000);
    EXPECT_EQ(View(damaged).outcome, ViewFileOutcome::NothingDone);
    EXPECT_EQ(View(nullptr).outcome, ViewFileOutcome::NothingDone);
    EXPECT_EQ(ViewArchiveFile(nullptr, damaged, scratch, codec, opener, prompter).outcome,
              ViewFileOutcome::NothingDone);
    EXPECT_TRUE(opener.opened.empty());
    // The damaged entry must not leave a partial copy behind either.
    EXPECT_TRUE(fs::is_empty(scratch));
}

// The backslashes become "_" as in the name table, so the name stays one component,
// "_.._.._evil.txt", directly below scratch.
TEST_F(FileViewerTest, ANameThatClimbsStaysInTheScratchDirectory) {
    PakFile* file = AddStoredFile(*archive, nullptr, "..\\..\\evil.txt", "evil");
    ASSERT_NE(file, nullptr);
    ViewFileResult result = View(file);
    EXPECT_EQ(result.outcome, ViewFileOutcome::Opened);
    EXPECT_EQ(result.copyPath.parent_path(), scratch);
    EXPECT_EQ(ReadBytes(result.copyPath), "evil");
    std::vector<fs::path> outside;
    // The scan looks in temp, where a name that climbed one level out of scratch would land.
    for (const auto& entry : fs::directory_iterator(temp.path())) {
        if (entry.path() != scratch && entry.path().filename().string().find("evil") != std::string::npos) {
            outside.push_back(entry.path());
        }
    }
    EXPECT_TRUE(outside.empty());
}

// The copy is named after the file alone, not its folder, so both entries use scratch /
// "same.txt".
TEST_F(FileViewerTest, ASecondViewOfTheSameNameReplacesTheCopyNotALinksTarget) {
    PakFolder* first = archive->AddFolder("first");
    PakFolder* second = archive->AddFolder("second");
    PakFile* a = AddStoredFile(*archive, first, "same.txt", "first copy");
    PakFile* b = AddStoredFile(*archive, second, "same.txt", "second");
    ASSERT_TRUE(a && b);
    ASSERT_EQ(View(a).outcome, ViewFileOutcome::Opened);
    EXPECT_EQ(ReadBytes(scratch / "same.txt"), "first copy");
    ASSERT_EQ(View(b).outcome, ViewFileOutcome::Opened);
    // "second" is shorter than "first copy", so a tail left over from the first view would show
    // here.
    EXPECT_EQ(ReadBytes(scratch / "same.txt"), "second");

    // Something left at the name as a link is replaced, and what it pointed at stays as it was.
    WriteBytes(temp / "victim", "untouched");
    // create_symlink fails if the name is taken, so the copy from the last view goes first.
    fs::remove(scratch / "same.txt");
    fs::create_symlink(temp / "victim", scratch / "same.txt");
    ASSERT_EQ(View(a).outcome, ViewFileOutcome::Opened);
    EXPECT_EQ(ReadBytes(temp / "victim"), "untouched");
    EXPECT_FALSE(fs::is_symlink(scratch / "same.txt"));
    EXPECT_EQ(ReadBytes(scratch / "same.txt"), "first copy");
}

// The directory is never created, so the copy can't be written. The result then carries an empty
// copyPath, and the opener isn't called.
TEST_F(FileViewerTest, AWriteThatFailsEndsWithoutOpening) {
    PakFile* file = AddStoredFile(*archive, nullptr, "a.txt", "a");
    ViewFileResult result =
        ViewArchiveFile(archive.get(), file, temp / "missing-dir", codec, opener, prompter);
    EXPECT_EQ(result.outcome, ViewFileOutcome::NothingDone);
    EXPECT_TRUE(result.copyPath.empty());
    EXPECT_TRUE(opener.opened.empty());
}

}  // namespace
