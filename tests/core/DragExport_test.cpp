// Drag out of the window: the export that waits for a target to ask, and what it writes.
#include "ui/DragExport.h"

#include "archive/PakArchive.h"
#include "document/NameCodec.h"
#include "tests/core/Fakes.h"
#include "tests/core/UiFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Adds a scratch directory below the fixture's temporary path, where the exports write, and the
// prompter and codec that each export needs. The scratch directory is not made here, so tests that
// write to it create it first.
class DragExportTest : public UiTest {
protected:
    fs::path Scratch() const { return temp.path() / "scratch"; }
    std::vector<std::string> ScratchNames() const {
        // A missing directory counts as empty. Subdirectories are listed as well as files, so an
        // empty result means that not even an empty folder was left. The names are sorted because
        // directory iteration has no fixed order.
        std::vector<std::string> names;
        if (!fs::exists(Scratch())) return names;
        for (const auto& entry : fs::recursive_directory_iterator(Scratch()))
            names.push_back(fs::relative(entry.path(), Scratch()).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    FakePrompter prompter;
    NameCodec codec;
};

TEST_F(DragExportTest, TheExportRunsAtTheFirstQuestionOnly) {
    int runs = 0;
    DeferredDragExport deferred([&] {
        ++runs;
        DragExport result;
        result.items = {"/scratch/drag-1/a.txt"};
        return std::optional<DragExport>(result);
    });
    // Constructing the object must not run the callback. The first GetItems does, and the second
    // has to give the same list from the kept result, so runs stays at 1.
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(deferred.WasExported());
    EXPECT_EQ(deferred.GetItems(), std::vector<fs::path>{"/scratch/drag-1/a.txt"});
    EXPECT_EQ(deferred.GetItems(), std::vector<fs::path>{"/scratch/drag-1/a.txt"});
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(deferred.WasExported());

    // A callback that gives no export at all must read as an empty list.
    DeferredDragExport failing([] { return std::optional<DragExport>(); });
    EXPECT_TRUE(failing.GetItems().empty());
}

TEST_F(DragExportTest, FilesRemovedSinceTheDragBeganAreLeftOut) {
    fs::create_directories(Scratch());
    PakFolder* units = archive->AddFolder("units");
    PakFile* tank = AddStoredFile(*archive, units, "tank.odf", "tank data");
    PakFile* scout = AddStoredFile(*archive, units, "scout.odf", "scout data");
    ASSERT_TRUE(tank && scout);
    // The list is taken before the removal, as in a drag under way, so it still holds the pointer
    // to scout when the export starts. One of two items must come out.
    const std::vector<const PakFile*> dragged = {tank, scout};
    ASSERT_TRUE(archive->RemoveFile(scout));

    const std::optional<DragExport> exported =
        ExportFilesForDrag(*archive, units, dragged, Scratch(), prompter, codec);
    ASSERT_TRUE(exported);
    ASSERT_EQ(exported->items.size(), 1u);
    EXPECT_EQ(exported->items[0].filename(), "tank.odf");
    EXPECT_EQ(ReadBytes(exported->items[0]), "tank data");

    // A folder that is gone since reads nothing of it.
    archive->RemoveFolder(units);
    ASSERT_EQ(archive->FindFolder("units"), nullptr);
    // With the folder gone there is no result at all, unlike the cancelled export below, which
    // returns a result with empty items.
    EXPECT_FALSE(ExportFilesForDrag(*archive, units, {tank}, Scratch(), prompter, codec));
}

TEST_F(DragExportTest, ACancelledExportHandsOverNothingAndLeavesNothing) {
    fs::create_directories(Scratch());
    PakFolder* units = archive->AddFolder("units");
    std::vector<const PakFile*> files;
    for (int i = 0; i < 5; ++i)
        files.push_back(AddStoredFile(*archive, units, "f" + std::to_string(i) + ".txt", "data"));
    FakeProgressSink progress;
    // The cancel is scripted through the progress fake while five files are queued for export.
    progress.cancelFromPump = 3;
    const std::optional<DragExport> exported =
        ExportFilesForDrag(*archive, units, files, Scratch(), prompter, codec, &progress);
    ASSERT_TRUE(exported);
    EXPECT_TRUE(exported->report.cancelled);
    EXPECT_TRUE(exported->items.empty());
    // The test made the directory itself, so an empty list here means that the export cleared its
    // own files and folders.
    EXPECT_EQ(ScratchNames(), std::vector<std::string>{});
}

}  // namespace
