// Extract Here: the whole archive into a new folder beside it, never into one that exists.
#include "app/ExtractHere.h"

#include "archive/PakArchive.h"
#include "document/NameCodec.h"
#include "tests/TestSupport.h"
#include "tests/core/Fakes.h"
#include "tests/core/TransferFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the extract-here feature against real archives in a temporary directory, with a fake
// progress sink and a fake prompter standing in for the window. A test builds an archive, calls
// Run, then compares three things: the result code, the prompts recorded and the tree left on
// disk. ListTree turns that tree into sorted lines, a folder as "maps/" and a file as
// "readme.txt=top level", so one comparison covers names, nesting and contents. The sort is needed
// because directory iteration has no fixed order.
std::vector<std::string> ListTree(const fs::path& root) {
    std::vector<std::string> items;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(item.path(), root).generic_string();
        items.push_back(item.is_directory() ? relative + "/" : relative + "=" + ReadBytes(item.path()));
    }
    std::sort(items.begin(), items.end());
    return items;
}

class ExtractHereTest : public ::testing::Test {
protected:
    TempDir temp;
    FakeProgressSink progress;
    FakePrompter prompter;
    NameCodec codec;

    // Saves an archive holding one file at the root and one in a folder, so extraction has to
    // create a subfolder as well. The checks are EXPECT because a gtest ASSERT cannot be used in a
    // function that returns a value.
    fs::path WriteArchive(const std::string& name) {
        PakArchive archive;
        EXPECT_TRUE(archive.SetKind(ArchiveKind::Docp()));
        PakFolder* maps = archive.AddFolder("maps");
        AddEntry(archive, nullptr, "readme.txt", "top level");
        AddEntry(archive, maps, "level1.ter", std::string(3000, 't'), 6);
        const fs::path path = temp / name;
        EXPECT_TRUE(archive.Save(path.c_str(), nullptr, nullptr)) << archive.GetLastError();
        return path;
    }
    std::vector<std::string> Prompts() const {
        std::vector<std::string> texts;
        for (const auto& prompt : prompter.prompts) texts.push_back(prompt.text);
        return texts;
    }
};

// Attempt 1 is the plain name and later attempts add " (n)". Just the last extension goes, so
// "my.mod.pak" gives "my.mod". A leading dot as in ".pak" starts no extension, and a dot in the
// parent folder "/d.x" is not taken for one.
TEST(ExtractHereNames, FolderIsTheArchiveNameLessItsExtensionThenNumbered) {
    const struct {
        const char* archive;
        unsigned attempt;
        const char* folder;
    } cases[] = {
        {"/d/mod.pak", 1, "/d/mod"},       {"/d/mod.pak", 2, "/d/mod (2)"}, {"/d/mod.pak", 13, "/d/mod (13)"},
        {"/d/my.mod.pak", 1, "/d/my.mod"}, {"/d/data", 1, "/d/data"},       {"/d/.pak", 1, "/d/.pak"},
        {"/d.x/mod", 2, "/d.x/mod (2)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractHere::CandidateFolder(c.archive, c.attempt), c.folder)
            << c.archive << " " << c.attempt;
}

TEST_F(ExtractHereTest, ExtractsEveryEntryIntoANewFolderBesideTheArchive) {
    const fs::path archive = WriteArchive("mod.pak");
    EXPECT_EQ(ExtractHere::Run(archive, progress, prompter, codec), ExtractHere::Result::Extracted);
    EXPECT_EQ(ListTree(temp / "mod"),
              (std::vector<std::string>{"maps/", "maps/level1.ter=" + std::string(3000, 't'),
                                        "readme.txt=top level"}));
    EXPECT_TRUE(prompter.prompts.empty());
    // Looks for the one call instead of comparing the whole list, so the test does not depend on
    // how many steps or pumps a run makes.
    EXPECT_NE(std::find(progress.calls.begin(), progress.calls.end(), "Create"), progress.calls.end());
}

// A folder takes the first name and a plain file the second, so the run must skip both and land in
// "mod (3)". Either kind of item makes a name unavailable.
TEST_F(ExtractHereTest, NeverWritesIntoAFolderOrOverAFileThatExists) {
    const fs::path archive = WriteArchive("mod.pak");
    fs::create_directories(temp / "mod");
    WriteBytes(temp / "mod" / "readme.txt", "mine");
    WriteBytes(temp / "mod (2)", "a file, not a folder");
    EXPECT_EQ(ExtractHere::Run(archive, progress, prompter, codec), ExtractHere::Result::Extracted);
    EXPECT_EQ(ListTree(temp / "mod"), (std::vector<std::string>{"readme.txt=mine"}));
    EXPECT_EQ(ReadBytes(temp / "mod (2)"), "a file, not a folder");
    // Three lines: the folder "maps/", the file inside it and readme.txt.
    EXPECT_EQ(ListTree(temp / "mod (3)").size(), 3u);
    // A second run takes the next name again.
    EXPECT_EQ(ExtractHere::Run(archive, progress, prompter, codec), ExtractHere::Result::Extracted);
    EXPECT_EQ(ListTree(temp / "mod (4)"), ListTree(temp / "mod (3)"));
}

TEST_F(ExtractHereTest, AnArchiveThatCannotBeOpenedIsToldAndMakesNoFolder) {
    WriteBytes(temp / "broken.pak", "DOCP but nothing after it");
    EXPECT_EQ(ExtractHere::Run(temp / "broken.pak", progress, prompter, codec), ExtractHere::Result::Failed);
    EXPECT_EQ(ExtractHere::Run(temp / "missing.pak", progress, prompter, codec), ExtractHere::Result::Failed);
    ASSERT_EQ(prompter.prompts.size(), 2u);
    // rfind with position 0 can match at the start only, so this tests for a prefix and leaves the
    // reason after the colon open.
    EXPECT_EQ(prompter.prompts[0].text.rfind("Cannot extract broken.pak: ", 0), 0u)
        << prompter.prompts[0].text;
    EXPECT_EQ(prompter.prompts[1].text.rfind("Cannot extract missing.pak: ", 0), 0u)
        << prompter.prompts[1].text;
    EXPECT_EQ(prompter.prompts[0].icon, PromptIcon::Exclamation);
    // A failed open must leave no empty folder behind.
    EXPECT_FALSE(fs::exists(temp / "broken"));
    EXPECT_FALSE(fs::exists(temp / "missing"));
}

TEST_F(ExtractHereTest, AFolderThatCannotBeMadeIsTold) {
    const fs::path archive = WriteArchive("mod.pak");
    // Root may write anywhere; a path through a file fails for everyone.
    fs::create_directories(temp / "sub");
    fs::copy_file(archive, temp / "sub" / "mod.pak");
    std::string error;
    WriteBytes(temp / "file", "x");
    // The parent of the wanted folder is a regular file, so creation fails whatever the user's
    // rights. MakeFolder reports this by an empty path and a message naming the folder.
    EXPECT_EQ(ExtractHere::MakeFolder(temp / "file" / "mod.pak", error), fs::path());
    EXPECT_NE(error.find("file/mod"), std::string::npos) << error;

    // Every name taken.
    for (unsigned attempt = 1; attempt <= 1000; ++attempt)
        fs::create_directory(ExtractHere::CandidateFolder(temp / "sub" / "mod.pak", attempt));
    // The loop has made "mod", "mod (2)" and so on up to "mod (1000)", so Run must give up with
    // one prompt instead of searching on.
    EXPECT_EQ(ExtractHere::Run(temp / "sub" / "mod.pak", progress, prompter, codec),
              ExtractHere::Result::Failed);
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_NE(prompter.prompts[0].text.find("no folder could be made"), std::string::npos)
        << prompter.prompts[0].text;
    EXPECT_TRUE(fs::is_empty(temp / "sub" / "mod"));
}

TEST_F(ExtractHereTest, CancelStopsTheRunAndSaysSo) {
    const fs::path archive = WriteArchive("mod.pak");
    // The first Pump already answers with a cancel, and so do the later ones.
    progress.cancelFromPump = 1;
    EXPECT_EQ(ExtractHere::Run(archive, progress, prompter, codec), ExtractHere::Result::Cancelled);
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_NE(prompter.prompts[0].text.find("cancelled"), std::string::npos) << prompter.prompts[0].text;
    // The folder is made before the cancel is noticed, and it stays.
    EXPECT_TRUE(fs::is_directory(temp / "mod"));
}

TEST_F(ExtractHereTest, EntriesThatCannotBeWrittenAreTold) {
    PakArchive archive;
    ASSERT_TRUE(archive.SetKind(ArchiveKind::Docp()));
    AddEntry(archive, nullptr, "good.txt", "fine");
    AddShortExpandingEntry(archive, nullptr, "bad.txt", "short", 100);
    const fs::path path = temp / "damaged.pak";
    ASSERT_TRUE(archive.Save(path.c_str(), nullptr, nullptr)) << archive.GetLastError();
    // One entry that cannot be written makes the whole result Failed, though the other entry is
    // still extracted.
    EXPECT_EQ(ExtractHere::Run(path, progress, prompter, codec), ExtractHere::Result::Failed);
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_NE(prompter.prompts[0].text.find("bad.txt"), std::string::npos) << prompter.prompts[0].text;
    // No partial bad.txt may remain beside the good file.
    EXPECT_EQ(ListTree(temp / "damaged"), (std::vector<std::string>{"good.txt=fine"}));
}

}  // namespace
