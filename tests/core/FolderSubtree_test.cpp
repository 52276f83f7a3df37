// Folder subtrees found in an archive's folder records and the edits on them, as the folder
// tree and the command-line tool use them.
#include "document/FolderSubtree.h"

#include "archive/PakArchive.h"
#include "tests/core/UiFixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

class FolderSubtreeTest : public UiTest {
protected:
    std::multiset<std::string> FolderNameSet() const {
        std::multiset<std::string> names;
        for (PakFolder* f = archive->GetFirstFolder(); f; f = archive->GetNextFolder(f))
            names.emplace(archive->GetFolderName(f));
        return names;
    }

    // The n-th record in list order.
    PakFolder* RecordAt(std::size_t n) const {
        PakFolder* folder = archive->GetFirstFolder();
        while (folder && n--) folder = archive->GetNextFolder(folder);
        return folder;
    }
};

TEST_F(FolderSubtreeTest, PathEditsWithoutAWindow) {
    AddFoldersInListOrder({"a", "a\\b", "a\\b\\c", "p\\q", "ab"});
    ASSERT_NE(archive->AddFile("c.txt", archive->FindFolder("a\\b\\c")), nullptr);

    EXPECT_EQ(RenameFolderPath(*archive, "missing", "x"), FolderEditResult::NotFound);
    EXPECT_EQ(RenameFolderPath(*archive, "", "x"), FolderEditResult::NotFound);
    EXPECT_EQ(RenameFolderPath(*archive, "p", "x"), FolderEditResult::Refused);
    EXPECT_EQ(RenameFolderPath(*archive, "a", ""), FolderEditResult::Refused);
    EXPECT_EQ(FolderNameSet(), (std::multiset<std::string>{"a", "a\\b", "a\\b\\c", "p\\q", "ab"}));

    EXPECT_EQ(RenameFolderPath(*archive, "A\\B", "n\\m"), FolderEditResult::Done);
    EXPECT_EQ(FolderNameSet(), (std::multiset<std::string>{"a", "n\\m", "n\\m\\c", "p\\q", "ab"}));
    EXPECT_EQ(archive->FindFileByPath("n\\m\\c\\c.txt"), archive->FindFile("c.txt"));

    EXPECT_EQ(RemoveFolderPath(*archive, "gone"), FolderEditResult::NotFound);
    EXPECT_EQ(RemoveFolderPath(*archive, ""), FolderEditResult::NotFound);
    EXPECT_EQ(RemoveFolderPath(*archive, "n"), FolderEditResult::Done);
    EXPECT_EQ(FolderNameSet(), (std::multiset<std::string>{"a", "p\\q", "ab"}));
    EXPECT_EQ(archive->GetFileCount(), 0u);
}

TEST_F(FolderSubtreeTest, FindGroupsRecordsAsTheTreeDoes) {
    // List order: 0 "Aa\\x", 1 "aa\\y\\", 2 "AA", 3 "aa", 4 "q\\\\", 5 "q\\r".
    AddFoldersInListOrder({"Aa\\x", "aa\\y\\", "AA", "aa", "q\\\\", "q\\r"});
    struct Case {
        const char* path;
        const char* spelled;                // null: not found
        std::optional<std::size_t> record;  // none: path-only
    };
    const Case cases[] = {
        // The first record spells a level; the last record with the path stands for it.
        {"aA", "Aa", 3},
        {"AA\\X", "Aa\\x", 0},
        // One trailing "\\" of a record's name is ignored.
        {"aa\\Y", "Aa\\y", 1},
        {"Q", "q", std::nullopt},
        // A second trailing "\\" makes an empty level.
        {"q\\", "q\\", 4},
        {"q\\R", "q\\r", 5},
        {"", nullptr, std::nullopt},
        {"a", nullptr, std::nullopt},
        {"aa\\z", nullptr, std::nullopt},
        {"aa\\x\\deeper", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<FolderSubtree> found = FolderSubtree::Find(*archive, c.path);
        ASSERT_EQ(found.has_value(), c.spelled != nullptr) << c.path;
        if (!found) continue;
        EXPECT_EQ(found->GetPath(), c.spelled) << c.path;
        EXPECT_EQ(found->IsPathOnly(), !c.record) << c.path;
        EXPECT_EQ(found->GetRecord(), c.record ? RecordAt(*c.record) : PathOnlyFolderMarker()) << c.path;
    }
}

TEST_F(FolderSubtreeTest, ListsTheRecordsBelowParentsFirstAndEachLevelInNameOrder) {
    // "t\\a b" sorts after "t\\a" and its levels although " " is below "\\"; "_" before letters;
    // of "t\\B" and "t\\b" only the later record is listed, spelled as the earlier one.
    AddFoldersInListOrder({"t", "t\\a b", "t\\B", "t\\p\\_q", "t\\p\\Z", "t\\a\\x", "t\\a", "t\\b", "tt"});
    const std::optional<FolderSubtree> subtree = FolderSubtree::Find(*archive, "T");
    ASSERT_TRUE(subtree);
    std::vector<std::pair<std::string, std::string>> listed;  // path below, record's name
    for (const FolderBelow& folder : subtree->ListFoldersBelow(*archive))
        listed.emplace_back(folder.pathBelow, archive->GetFolderName(folder.record));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a", "t\\a"}, {"a\\x", "t\\a\\x"},   {"a b", "t\\a b"},
        {"B", "t\\b"}, {"p\\_q", "t\\p\\_q"}, {"p\\Z", "t\\p\\Z"},
    };
    EXPECT_EQ(listed, expected);
}

TEST_F(FolderSubtreeTest, RenamingBelowItselfRenamesEachRecordOnce) {
    AddFoldersInListOrder({"a", "a\\b"});
    EXPECT_EQ(RenameFolderPath(*archive, "a", "a\\n"), FolderEditResult::Done);
    EXPECT_EQ(FolderNameSet(), (std::multiset<std::string>{"a\\n", "a\\n\\b"}));
}

TEST_F(FolderSubtreeTest, EditsLeaveRecordsThatAnotherRecordShadows) {
    AddFoldersInListOrder({"d", "D\\e", "d\\E", "keep"});
    EXPECT_EQ(RenameFolderPath(*archive, "d", "m"), FolderEditResult::Done);
    EXPECT_EQ(FolderNameSet(), (std::multiset<std::string>{"m", "D\\e", "m\\e", "keep"}));
    EXPECT_EQ(RemoveFolderPath(*archive, "M"), FolderEditResult::Done);
    EXPECT_EQ(FolderNameSet(), (std::multiset<std::string>{"D\\e", "keep"}));
}

}  // namespace
