/*
 * Compares pairs of in-memory archives and checks what is reported about them. Each test fills two
 * archives from pairs of path and content, runs CompareArchives over them and looks at the
 * resulting lines, lists and counts. The lines are flattened into one string, so a single check
 * covers their kind, paths and order. The progress callback serves both to observe the count of
 * work done and to stop a comparison, which then ends in a ComparisonCancelled exception.
 */
#include "document/ArchiveComparison.h"

#include "archive/PakArchive.h"
#include "archive/PakBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Adds "folder\name" entries holding the given bytes (compressed when asked).
void Fill(PakArchive& archive, const std::vector<std::pair<std::string, std::string>>& entries,
          bool compress = false) {
    // Remembers the folders made so far, so that "maps\one.ter" and "maps\two.ter" share one.
    // Paths are split at their first backslash only, which allows for one folder level.
    std::map<std::string, PakFolder*> folders;
    for (const auto& [path, data] : entries) {
        const std::size_t slash = path.find('\\');
        PakFolder* folder = nullptr;
        if (slash != std::string::npos) {
            const std::string name = path.substr(0, slash);
            if (!folders.count(name)) folders[name] = archive.AddFolder(name.c_str());
            folder = folders[name];
        }
        PakFile* file =
            archive.AddFile((slash == std::string::npos ? path : path.substr(slash + 1)).c_str(), folder);
        ASSERT_NE(file, nullptr);
        // An empty string leaves the entry with no data set at all.
        if (data.empty()) continue;
        PakBufferHandle buffer(archive.CreateBuffer());
        ASSERT_TRUE(buffer->Allocate(std::uint32_t(data.size()), false));
        std::memcpy(buffer->GetData(), data.data(), data.size());
        buffer->SetUnpackedSize(std::uint32_t(data.size()));
        if (compress) {
            ASSERT_TRUE(buffer->Compress(6));
        }
        ASSERT_TRUE(archive.SetFileData(file, buffer.get()));
    }
}

std::string Listing(const ArchiveComparison& c) {
    std::string text;
    for (const ComparisonLine& line : c.lines) {
        // Indexed by the numeric value of the kind, so the labels must stay in the order of the
        // enumerators.
        const char* labels[] = {"A ", "B ", "C ", "R "};
        text += labels[int(line.kind)] + line.path + (line.other.empty() ? "" : ">" + line.other) + ";";
    }
    return text;
}

TEST(ArchiveComparisonTest, ListsEachKindInTheOrderOfAsPaths) {
    PakArchive a;
    PakArchive b;
    // Only this side is compressed, so equal entries match only if the unpacked bytes are
    // compared.
    Fill(a,
         {{"maps\\one.ter", "terrain one"},
          {"maps\\two.ter", "terrain two"},
          {"units\\tank.odf", "old"},
          {"units\\Scout.odf", "scout"},
          {"old.txt", "moved bytes"},
          {"gone.txt", "only here"},
          {"empty.txt", ""}},
         true);
    Fill(b, {{"maps\\one.ter", "terrain one"},
             {"maps\\two.ter", "terrain 2"},
             {"units\\tank.odf", "new!"},
             {"units\\scout.odf", "scout"},
             {"new\\moved.txt", "moved bytes"},
             {"added.txt", "only there"},
             {"blank.txt", ""}});
    std::vector<std::pair<std::size_t, std::size_t>> reports;
    const ArchiveComparison c =
        CompareArchives(a, "a.pak", b, "b.pak", [&](std::size_t done, std::size_t total) {
            reports.emplace_back(done, total);
            return true;
        });
    // Sorted without regard to case, a renamed entry standing at its path in A. A change of case
    // alone, as in Scout.odf, counts as a rename, while the two empty files are not paired as one.
    EXPECT_EQ(Listing(c),
              "B added.txt;B blank.txt;A empty.txt;A gone.txt;C maps\\two.ter;R old.txt>new\\moved.txt;"
              "R units\\Scout.odf>units\\scout.odf;C units\\tank.odf;");
    EXPECT_EQ(c.same, 1u);
    EXPECT_EQ(c.changed.size(), 2u);
    EXPECT_EQ(c.renamed.size(), 2u);
    EXPECT_EQ(c.onlyInA, (std::vector<std::string>{"empty.txt", "gone.txt"}));
    EXPECT_EQ(c.onlyInB, (std::vector<std::string>{"added.txt", "blank.txt"}));
    ASSERT_FALSE(reports.empty());
    for (std::size_t k = 1; k < reports.size(); ++k) EXPECT_LE(reports[k - 1].first, reports[k].first);
    // Seven entries in each archive make a total of 14.
    EXPECT_EQ(reports.back().second, 14u);
    EXPECT_LE(reports.back().first, 14u);
}

TEST(ArchiveComparisonTest, StopsWhenTheProgressSaysSo) {
    PakArchive a;
    PakArchive b;
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 50; ++i)
        entries.push_back({"f" + std::to_string(i) + ".txt", "x" + std::to_string(i)});
    Fill(a, entries);
    Fill(b, entries);
    int calls = 0;
    EXPECT_THROW(CompareArchives(a, "a", b, "b",
                                 [&](std::size_t, std::size_t) {
                                     ++calls;
                                     return calls < 10;
                                 }),
                 ComparisonCancelled);
    // The tenth call returns false, and no further call may follow it.
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(CompareArchives(a, "a", b, "b").same, 50u);
}

}  // namespace
