// Find in Archive's search inside entries: entries kept in the archive file and in the scratch
// data file, the listed lines, the limit, and a cancel.
#include "ui/ContentSearch.h"

#include "archive/PakArchive.h"
#include "tests/ArchiveImageBuilder.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the search to its end (or fails after ten seconds); the matches as "name:line:text".
std::vector<std::string> RunToEnd(ContentSearch& search, ContentSearchProgress& progress) {
    std::vector<std::string> shown;
    search.Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        // Matches are collected while the search is still running. The tests compare exact lists
        // and counts, so a match handed over here must not come back from a later TakeMatches.
        for (const ContentMatch& match : search.TakeMatches())
            shown.push_back(match.name + ":" + std::to_string(match.line) + ":" + match.text);
        progress = search.GetProgress();
        if (progress.finished) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    // A match can arrive between the TakeMatches in the loop and the GetProgress that reports the
    // end, so one more take is needed after the loop or the last lines could be lost.
    for (const ContentMatch& match : search.TakeMatches())
        shown.push_back(match.name + ":" + std::to_string(match.line) + ":" + match.text);
    EXPECT_TRUE(progress.finished);
    return shown;
}

std::vector<PakFile*> AllFiles(const PakArchive& archive) {
    std::vector<PakFile*> files;
    for (PakFile* f = archive.GetFirstFile(); f; f = archive.GetNextFile(f)) files.push_back(f);
    return files;
}

class ContentSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBytes(m_path, BuildArchive("DOCP", {"units"},
                                        {{1, "tank.odf", "[Tank]\r\nmaxHealth = 4000\r\n"},
                                         {1, "scout.odf", "[Scout]\r\nMAXHEALTH = 900\r\n"},
                                         {0, "engine.bin", std::string("\0\0health", 8)},
                                         {0, "caf\xE9.txt", "caf\xE9 health\n"}})
                               .bytes);
        ASSERT_TRUE(m_archive.Open(m_path.c_str()));
    }

    // m_path is built from m_dir, so m_dir has to be declared first. Destruction runs the other
    // way round, so the archive goes before its directory.
    TempDir m_dir;
    std::filesystem::path m_path = m_dir / "find.pak";
    PakArchive m_archive;
    NameCodec m_codec;
};

TEST_F(ContentSearchTest, ListsMatchingLinesOfEntriesInTheFileAndInTheScratchFile) {
    // The scout's data changed since the open: it lies in the scratch data file now.
    PakFile* scout = m_archive.FindFileByPath("units\\scout.odf");
    ASSERT_TRUE(scout);
    PakBufferHandle changed(m_archive.CreateBuffer());
    const std::string text = "[Scout]\nspeed = 3\nmaxHealth = 950\n";
    ASSERT_TRUE(changed->Allocate(static_cast<std::uint32_t>(text.size()), false));
    std::copy(text.begin(), text.end(), changed->GetData());
    // The buffer has to know its unpacked size, here 34 bytes, before it is compressed and handed
    // to the archive.
    changed->SetUnpackedSize(static_cast<std::uint32_t>(text.size()));
    ASSERT_TRUE(changed->Compress(6));
    ASSERT_TRUE(m_archive.SetFileData(scout, changed.get()));

    ContentSearch search(m_archive, AllFiles(m_archive), {"HEALTH", true, true}, m_codec, 2);
    // The archive may change while the search runs: the search keeps the bytes it was given.
    m_archive.RemoveFile(m_archive.FindFileByPath("units\\tank.odf"));
    ContentSearchProgress progress;
    const std::vector<std::string> found = RunToEnd(search, progress);
    EXPECT_EQ(found, (std::vector<std::string>{"tank.odf:2:maxHealth = 4000", "scout.odf:3:maxHealth = 950",
                                               "engine.bin:0:", "caf\xC3\xA9.txt:1:caf\xC3\xA9 health"}));
    EXPECT_EQ(progress.entriesTotal, 4u);
    EXPECT_EQ(progress.entriesDone, 4u);
    EXPECT_EQ(progress.matchedEntries, 4u);
    EXPECT_EQ(progress.matchedLines, 4u);
    EXPECT_EQ(progress.failedEntries, 0u);
    EXPECT_FALSE(progress.cancelled);
}

TEST_F(ContentSearchTest, StopsAtTheMostListedLinesAndCutsLongLines) {
    std::string many;
    // The first line is 1004 bytes long, to be cut, and the other lines are short. The 50 extra
    // lines push a.txt past the limit by itself, and the hit in b.txt would show up as one more if
    // the limit were counted per entry.
    for (std::size_t i = 0; i < kMostFoundLines + 50; ++i)
        many += "hit " + std::string(i == 0 ? 1000 : 1, 'x') + "\n";
    WriteBytes(m_dir / "many.pak",
               BuildArchive("DOCP", {}, {{0, "a.txt", many}, {0, "b.txt", "hit\n"}}).bytes);
    PakArchive archive;
    ASSERT_TRUE(archive.Open((m_dir / "many.pak").c_str()));
    ContentSearch search(archive, AllFiles(archive), {"hit", true, false}, m_codec);
    ContentSearchProgress progress;
    const std::vector<std::string> found = RunToEnd(search, progress);
    EXPECT_EQ(found.size(), kMostFoundLines);
    EXPECT_TRUE(progress.limitReached);
    EXPECT_FALSE(progress.cancelled);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].size(), std::string("a.txt:1:").size() + kMostShownLineBytes);
}

TEST_F(ContentSearchTest, CancelEndsTheSearchEarly) {
    std::vector<RawEntry> entries;
    for (int i = 0; i < 2000; ++i)
        entries.push_back({0, "e" + std::to_string(i) + ".txt", std::string(64 * 1024, 'a')});
    WriteBytes(m_dir / "big.pak", BuildArchive("DOCP", {}, entries).bytes);
    PakArchive archive;
    ASSERT_TRUE(archive.Open((m_dir / "big.pak").c_str()));
    // The entries hold nothing but the letter a, so this pattern finds no c and the search has
    // about 125 MiB to go through, which leaves work undone when the cancel arrives.
    ContentSearch search(archive, AllFiles(archive), {"(a|b)+c", false, false}, m_codec, 1);
    search.Start();
    search.Cancel();
    ContentSearchProgress progress;
    // RunToEnd calls Start a second time. The expectations below need the cancel to survive that
    // call.
    RunToEnd(search, progress);
    EXPECT_TRUE(progress.cancelled);
    EXPECT_LT(progress.entriesDone, progress.entriesTotal);
}

TEST(ContentSearchBudgetTest, IsTheEntrySearchsBudgetAndTheListedLines) {
    EXPECT_GT(ContentSearch::GetMemoryBudget(4), GetSearchMemoryBudget(4));
    // The listed lines may add something to the budget, but less than 16 MiB (16 shifted left by
    // 20 bits is 16777216 bytes).
    EXPECT_LT(ContentSearch::GetMemoryBudget(4) - GetSearchMemoryBudget(4), std::size_t{16} << 20);
}

}  // namespace
