// The folder tree's nodes and folder commands, on real archives built in the test.
#include "ui/FolderTree.h"

#include "archive/PakArchive.h"
#include "document/EditHistory.h"
#include "document/NameCodec.h"
#include "tests/TestSupport.h"
#include "tests/core/Fakes.h"
#include "tests/core/UiFixtures.h"
#include "ui/CommandIds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Stands in for the document and the window: keeps currentFolder and records what it is told.
class RecordingTreeHost : public FolderTreeHost {
public:
    // The tree reads and writes this through the two overrides below, and a test may also set it
    // directly to play the document. Null means the root; a node without a record of its own gives
    // PathOnlyFolderMarker() instead.
    PakFolder* currentFolder = nullptr;
    // One line per notification in the order of arrival. Tests compare the whole vector, so an
    // extra, missing or reordered call fails them. SetCurrentFolder and SetModifiedFlag leave no
    // line here.
    std::vector<std::string> events;
    // Counted rather than kept as a flag, so that a command that reports its change twice can be
    // told from one that reports it once.
    int modified = 0;

    PakFolder* GetCurrentFolder() const override { return currentFolder; }
    void SetCurrentFolder(PakFolder* folder) override { currentFolder = folder; }
    // The label is copied when the call comes in, so the line keeps the text the node had then,
    // even after it is renamed or removed.
    void OnSelectionChanged(FolderNode* node) override { events.push_back("select " + node->GetLabel()); }
    void SetModifiedFlag() override { ++modified; }
    void OnBeginReset() override { events.push_back("begin reset"); }
    void OnEndReset() override { events.push_back("end reset"); }
    // The new node is not passed yet, so the line names the parent and the row it is about to
    // take, as in "begin insert [Root] 0".
    void OnBeginInsertNode(FolderNode* parent, std::size_t row) override {
        events.push_back("begin insert " + parent->GetLabel() + " " + std::to_string(row));
    }
    void OnEndInsertNode(FolderNode* node) override { events.push_back("end insert " + node->GetLabel()); }
    void OnBeginRemoveNode(FolderNode* node) override {
        events.push_back("begin remove " + node->GetLabel());
    }
    // The removed node is not passed any more, so its former place is told by the parent and row.
    // Together with the line before it this gives "begin remove a", "end remove [Root] 0".
    void OnEndRemoveNode(FolderNode* parent, std::size_t row) override {
        events.push_back("end remove " + parent->GetLabel() + " " + std::to_string(row));
    }
    void OnLabelChanged(FolderNode* node) override { events.push_back("label " + node->GetLabel()); }
    void OnBeginLabelEdit(FolderNode* node) override { events.push_back("edit " + node->GetLabel()); }
};

// An archive whose AddFolder always fails.
class ArchiveRefusingFolders : public PakArchive {
public:
    // Returns null without calling the base class, so no record is ever added, while the rest of
    // PakArchive, such as AddFile, works as usual.
    PakFolder* AddFolder(const char*) override { return nullptr; }
};

// Tests build on the archive that UiTest supplies. The tree is a local of each test and points to
// the host member, so the host outlives it. GoogleTest makes a new object of this class for each
// test, so counters and recorded events start empty.
class FolderTreeTest : public UiTest {
protected:
    // Gives the record names in the archive's list order, with duplicates kept. Tests that depend
    // on which record is read first, or that check where an undo puts records back, compare this.
    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        for (PakFolder* f = archive->GetFirstFolder(); f; f = archive->GetNextFolder(f)) {
            names.emplace_back(archive->GetFolderName(f));
        }
        return names;
    }

    // For tests where the list order does not matter. It is a multiset because two records may
    // have the same path, and a set would hide the second.
    std::multiset<std::string> FolderNameSet() const {
        auto names = FolderNames();
        return {names.begin(), names.end()};
    }

    // Takes the direct children only, in row order, so one comparison checks both which children
    // exist and how they are sorted.
    static std::vector<std::string> ChildLabels(const FolderNode* node) {
        std::vector<std::string> labels;
        for (std::size_t i = 0; i < node->GetChildCount(); ++i)
            labels.push_back(node->GetChild(i)->GetLabel());
        return labels;
    }

    // Every node is the child at its own row of its parent.
    static void ExpectConsistentRows(const FolderNode* node) {
        // The node passed in is not checked itself, only what lies below it. The checks are
        // EXPECTs, so one wrong row does not keep the rest of the tree from being walked.
        for (std::size_t i = 0; i < node->GetChildCount(); ++i) {
            const FolderNode* child = node->GetChild(i);
            EXPECT_EQ(child->GetRow(), i) << child->GetLabel();
            EXPECT_EQ(child->GetParent(), node);
            ExpectConsistentRows(child);
        }
    }

    RecordingTreeHost host;
    FakePrompter prompter;
    FakeSettingsStore settings;
    FakeCommandPoster poster;
};

TEST_F(FolderTreeTest, NewArchiveShowsOnlyRootExpandedAndSelected) {
    FolderTree tree(&host);
    tree.FillTree(*archive);
    FolderNode* top = tree.GetTopNode();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetLabel(), "[Root]");
    EXPECT_TRUE(top->IsRoot());
    EXPECT_EQ(top->GetChildCount(), 0u);
    EXPECT_TRUE(top->IsExpanded());
    EXPECT_EQ(tree.GetSelectedNode(), top);
    EXPECT_EQ(host.currentFolder, nullptr);
    EXPECT_EQ(tree.GetSelectedPath(), "");
    // The selection is announced after the reset has ended, so a view that reacts to it finds the
    // tree complete.
    EXPECT_EQ(host.events, (std::vector<std::string>{"begin reset", "end reset", "select [Root]"}));
    EXPECT_EQ(top->GetImage(), FolderImageRoot);
    EXPECT_EQ(top->GetSelectedImage(), FolderImageRoot);
}

TEST_F(FolderTreeTest, PathComponentsBecomeOneNodePerLevelSortedWithoutCase) {
    // The first record in the list is b, then A\c makes the node A with the child c. a\B then
    // finds A without regard to case, so no second node appears and the label stays "A"; its child
    // B is sorted in before c.
    AddFoldersInListOrder({"b", "A\\c", "a\\B"});
    // The expected label "A" depends on A\c being read before a\B, so the list order is asserted
    // before the tree is looked at.
    ASSERT_EQ(FolderNames(), (std::vector<std::string>{"b", "A\\c", "a\\B"}));
    FolderTree tree(&host);
    tree.FillTree(*archive);

    FolderNode* top = tree.GetTopNode();
    ASSERT_EQ(ChildLabels(top), (std::vector<std::string>{"A", "b"}));
    FolderNode* a = top->GetChild(0);
    EXPECT_TRUE(a->IsPathOnly());
    // A node that exists only as part of longer paths carries the marker, not null, because null
    // already stands for the root.
    EXPECT_EQ(a->GetItemData(), PathOnlyFolderMarker());
    EXPECT_EQ(a->GetImage(), FolderImageClosed);
    EXPECT_EQ(a->GetSelectedImage(), FolderImageOpen);
    EXPECT_EQ(ChildLabels(a), (std::vector<std::string>{"B", "c"}));
    EXPECT_EQ(a->GetChild(0)->GetItemData(), archive->FindFolder("a\\B"));
    EXPECT_EQ(a->GetChild(1)->GetItemData(), archive->FindFolder("A\\c"));
    EXPECT_EQ(top->GetChild(1)->GetItemData(), archive->FindFolder("b"));
    ExpectConsistentRows(top);

    // Selecting such a node hands the marker on to the host, which can then tell "a folder without
    // a record" from the root.
    tree.SelectNode(a);
    EXPECT_EQ(host.currentFolder, PathOnlyFolderMarker());
    EXPECT_EQ(tree.GetSelectedPath(), "A");
}

TEST_F(FolderTreeTest, RecordsWithTheSamePathShareOneNodeThatCarriesTheLaterRecord) {
    AddFoldersInListOrder({"x\\y", "X", "x"});
    FolderTree tree(&host);
    tree.FillTree(*archive);
    FolderNode* top = tree.GetTopNode();
    ASSERT_EQ(top->GetChildCount(), 1u);
    FolderNode* x = top->GetChild(0);
    // The label would be "x" whether it came from the first record or the last, so it does not
    // show which record won. The item data checked below does.
    EXPECT_EQ(x->GetLabel(), "x");
    // List order is x\y, X, x: the node is made path-only by x\y, then carries X, then x.
    PakFolder* last = archive->GetNextFolder(archive->GetNextFolder(archive->GetFirstFolder()));
    // X and x differ only in case, so the expected record is taken by its place in the list, the
    // third, instead of being looked up by name.
    EXPECT_EQ(x->GetItemData(), last);
    EXPECT_EQ(ChildLabels(x), (std::vector<std::string>{"y"}));
}

TEST_F(FolderTreeTest, EmptyComponentsAndTrailingBackslashesFollowTheSplitRules) {
    AddFoldersInListOrder({"a\\", "b\\\\c"});
    FolderTree tree(&host);
    tree.FillTree(*archive);
    FolderNode* top = tree.GetTopNode();
    ASSERT_EQ(ChildLabels(top), (std::vector<std::string>{"a", "b"}));
    // "a\" names the node a itself.
    EXPECT_EQ(top->GetChild(0)->GetItemData(), archive->FindFolder("a\\"));
    // If the trailing backslash counted as a separator, a would have a child with an empty label
    // here.
    EXPECT_EQ(top->GetChild(0)->GetChildCount(), 0u);
    FolderNode* b = top->GetChild(1);
    // The empty component gets a node of its own. Without it the path joined from the labels would
    // be b\c, which is a different name from the record's.
    ASSERT_EQ(ChildLabels(b), (std::vector<std::string>{""}));
    ASSERT_EQ(ChildLabels(b->GetChild(0)), (std::vector<std::string>{"c"}));
    EXPECT_EQ(b->GetChild(0)->GetChild(0)->GetPath(), "b\\\\c");
    // Reading the selected path and selecting it again must lead to the same node, since a refill
    // finds its former selection by path. The empty component is the hard case for that round
    // trip.
    tree.SelectNode(b->GetChild(0)->GetChild(0));
    EXPECT_EQ(tree.SelectPath(tree.GetSelectedPath()), b->GetChild(0)->GetChild(0));
}

TEST_F(FolderTreeTest, SelectPathTakesTheDeepestExistingNodeIgnoringCase) {
    AddFoldersInListOrder({"maps", "maps\\Desert", "sounds"});
    FolderTree tree(&host);
    tree.FillTree(*archive);

    struct Case {
        const char* path;
        const char* selectedPath;
    };
    // For maps\desert\gone\deeper the walk finds maps and then Desert, stops at gone and stays on
    // Desert. For gone nothing matches at the first step, so the root is selected and the path is
    // empty.
    const Case cases[] = {
        {"", ""},
        {"MAPS\\desert", "maps\\Desert"},
        {"maps\\desert\\gone\\deeper", "maps\\Desert"},
        {"maps\\gone", "maps"},
        {"gone", ""},
        {"sounds", "sounds"},
    };
    for (const Case& c : cases) {
        // The tree is kept between the cases, so each call starts while the former selection is
        // still set. maps\gone comes right after Desert was selected and must still be read from
        // the root.
        FolderNode* node = tree.SelectPath(c.path);
        ASSERT_NE(node, nullptr) << c.path;
        EXPECT_EQ(tree.GetSelectedNode(), node) << c.path;
        // The path comes back in the spelling of the labels, not in that of the request:
        // MAPS\desert gives maps\Desert.
        EXPECT_EQ(node->GetPath(), c.selectedPath) << c.path;
        EXPECT_EQ(host.currentFolder, node->GetItemData()) << c.path;
        EXPECT_EQ(tree.GetSelectedPath(), c.selectedPath) << c.path;
    }
    // A tree that was never filled has no root node to fall back on, so this is the one case that
    // gives null.
    FolderTree empty(&host);
    EXPECT_EQ(empty.SelectPath("maps"), nullptr);
}

TEST_F(FolderTreeTest, RefillReselectsThePathAndExpandsOnlyNodesAlongIt) {
    AddFoldersInListOrder({"a\\b\\c", "d\\e"});
    FolderTree tree(&host);
    tree.FillTree(*archive);
    tree.SelectPath("a\\b");
    // An import adds a folder; the tree rebuilds and reselects a\b, found by its path.
    ASSERT_NE(archive->AddFolder("a\\b\\new"), nullptr);
    host.events.clear();
    tree.FillTree(*archive);

    // The node is looked up again after the refill instead of being kept from before it, because
    // the selection is carried over by path and not by node.
    FolderNode* b = tree.FindNode("a\\b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(tree.GetSelectedNode(), b);
    EXPECT_EQ(ChildLabels(b), (std::vector<std::string>{"c", "new"}));
    EXPECT_TRUE(tree.GetTopNode()->IsExpanded());
    EXPECT_TRUE(tree.FindNode("a")->IsExpanded());
    // The selected node is expanded as well as its ancestors, but its children are not, as the
    // check on a\b\c shows.
    EXPECT_TRUE(b->IsExpanded());
    EXPECT_FALSE(tree.FindNode("d")->IsExpanded());
    EXPECT_FALSE(tree.FindNode("a\\b\\c")->IsExpanded());
    // Nodes made during a refill are covered by the one reset pair, so no insert lines appear
    // between the two.
    EXPECT_EQ(host.events, (std::vector<std::string>{"begin reset", "end reset", "select b"}));
}

TEST_F(FolderTreeTest, CollapsingAnAncestorOfTheSelectedNodeSelectsTheCollapsedNode) {
    AddFoldersInListOrder({"a\\b\\c", "d"});
    struct Case {
        const char* selected;
        const char* collapsed;
        const char* selectedAfter;
    };
    const Case cases[] = {
        {"a\\b\\c", "", ""},          // [Root] hides everything: the root becomes current
        {"a\\b\\c", "a", "a"},        // a grandparent
        {"a\\b\\c", "a\\b", "a\\b"},  // the parent
        {"a\\b", "a\\b", "a\\b"},     // the selected node itself stays selected
        {"a\\b", "d", "a\\b"},        // a node elsewhere changes nothing
        {"a", "a\\b", "a"},           // a node below the selected one changes nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.selected) + " collapsing " + c.collapsed);
        // Each case gets a new tree, but the host is shared, so currentFolder still holds the last
        // case's folder while the tree fills. SelectPath then sets the selection the case needs,
        // and the events are cleared after it.
        FolderTree tree(&host);
        tree.FillTree(*archive);
        tree.SelectPath(c.selected);
        host.events.clear();
        // The empty path finds the root node, which is how the first case collapses [Root].
        FolderNode* collapsed = tree.FindNode(c.collapsed);
        ASSERT_NE(collapsed, nullptr);
        // Collapsing must announce a selection exactly when the selection changes. With a\b\c
        // selected and a collapsed, one "select a" is expected; with a\b selected and d collapsed,
        // nothing is.
        const bool moves = std::string(c.selected) != c.selectedAfter;
        tree.Collapse(collapsed);
        EXPECT_FALSE(collapsed->IsExpanded());
        EXPECT_EQ(tree.GetSelectedNode(), tree.FindNode(c.selectedAfter));
        EXPECT_EQ(host.currentFolder, tree.FindNode(c.selectedAfter)->GetItemData());
        // The move is announced as a selection, so the list follows.
        EXPECT_EQ(host.events, moves ? std::vector<std::string>{"select " + collapsed->GetLabel()}
                                     : std::vector<std::string>{});
    }
}

TEST_F(FolderTreeTest, SelectPathExpandsAgainWhatTheUserCollapsed) {
    AddFoldersInListOrder({"a\\b"});
    FolderTree tree(&host);
    tree.FillTree(*archive);
    tree.SelectPath("a\\b");
    tree.Collapse(tree.FindNode("a"));
    // The collapse moved the selection up to a, so this call has two things to do: expand a again
    // and move the selection back down to a\b.
    tree.SelectPath("a\\b");
    EXPECT_TRUE(tree.FindNode("a")->IsExpanded());
    EXPECT_EQ(tree.GetSelectedNode(), tree.FindNode("a\\b"));
}

TEST_F(FolderTreeTest, RefillAfterTheDocumentWentBackToTheRootSelectsRoot) {
    AddFoldersInListOrder({"a"});
    FolderTree tree(&host);
    tree.FillTree(*archive);
    tree.SelectPath("a");
    // A new or opened document resets currentFolder before the views refill.
    host.currentFolder = nullptr;
    // The folder a still exists and was selected, so going by the old path alone would select it
    // again. The null currentFolder must win over that path.
    tree.FillTree(*archive);
    EXPECT_EQ(tree.GetSelectedNode(), tree.GetTopNode());
}

TEST_F(FolderTreeTest, InsertNewFolderBuildsThePathFromTheSelectedNode) {
    AddFoldersInListOrder({"x\\y"});
    FolderTree tree(&host);
    tree.FillTree(*archive);

    struct Case {
        const char* selected;
        const char* expectedRecord;
    };
    // The three cases cover the root, a folder with a record and a path-only node. The parent's
    // path is put in front of "New Folder" in each case, and for the root there is nothing to put
    // in front.
    const Case cases[] = {{"", "New Folder"}, {"x\\y", "x\\y\\New Folder"}, {"x", "x\\New Folder"}};
    for (const Case& c : cases) {
        tree.SelectPath(c.selected);
        // Taken before the insert, because the insert moves the selection to the new node.
        FolderNode* parent = tree.GetSelectedNode();
        host.events.clear();
        poster.posted.clear();
        // The host's count runs on from case to case, so the check is on the difference and not on
        // a fixed number.
        int modifiedBefore = host.modified;

        FolderNode* node = tree.InsertNewFolder(*archive, poster);
        ASSERT_NE(node, nullptr) << c.selected;
        EXPECT_EQ(node->GetLabel(), "New Folder");
        EXPECT_EQ(node->GetParent(), parent);
        // New nodes are appended, not sorted in. Under x the child y is already at row 0, so the
        // new node gets row 1 although "New Folder" sorts before "y".
        EXPECT_EQ(node->GetRow(), parent->GetChildCount() - 1) << "appended as the last child";
        ASSERT_NE(node->GetItemData(), nullptr);
        EXPECT_EQ(std::string(archive->GetFolderName(node->GetItemData())), c.expectedRecord);
        EXPECT_EQ(tree.GetSelectedNode(), node);
        EXPECT_EQ(host.currentFolder, node->GetItemData());
        EXPECT_TRUE(parent->IsExpanded());
        EXPECT_EQ(host.modified, modifiedBefore + 1);
        EXPECT_EQ(poster.posted, (std::vector<int>{Command::StatusRefresh}));
        // back() on an empty vector is undefined, hence the ASSERT. The editor must open last,
        // when the node is already in the tree and selected.
        ASSERT_FALSE(host.events.empty());
        EXPECT_EQ(host.events.back(), "edit New Folder");
    }
}

TEST_F(FolderTreeTest, InsertingTwiceGivesTwoRecordsWithTheSamePath) {
    FolderTree tree(&host);
    tree.FillTree(*archive);
    ASSERT_NE(tree.InsertNewFolder(*archive, poster), nullptr);
    // The first insert leaves its new node selected. Without going back to the root the second
    // folder would become New Folder\New Folder, and the two paths would differ.
    tree.SelectPath("");
    ASSERT_NE(tree.InsertNewFolder(*archive, poster), nullptr);
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"New Folder", "New Folder"}));
    EXPECT_EQ(ChildLabels(tree.GetTopNode()), (std::vector<std::string>{"New Folder", "New Folder"}));
    ExpectConsistentRows(tree.GetTopNode());
}

TEST_F(FolderTreeTest, InsertThatTheArchiveRefusesRemovesTheNodeAgain) {
    ArchiveRefusingFolders refusing;
    ASSERT_NE(refusing.AddFile("f.txt", nullptr), nullptr);
    FolderTree tree(&host);
    tree.FillTree(refusing);
    host.events.clear();
    EXPECT_EQ(tree.InsertNewFolder(refusing, poster), nullptr);
    EXPECT_EQ(tree.GetTopNode()->GetChildCount(), 0u);
    EXPECT_EQ(tree.GetSelectedNode(), tree.GetTopNode());
    EXPECT_EQ(host.modified, 0);
    EXPECT_TRUE(poster.posted.empty());
    // The node goes into the tree before the archive is asked, so a refusal shows as an insert
    // followed by a remove. There is no "select" and no "edit" line: the selection never leaves
    // the root and no editor opens.
    EXPECT_EQ(host.events, (std::vector<std::string>{"begin insert [Root] 0", "end insert New Folder",
                                                     "begin remove New Folder", "end remove [Root] 0"}));
}

TEST_F(FolderTreeTest, RenameRenamesTheRecordAndEveryRecordBelow) {
    // ab begins with the same letter as a but does not lie below it, so a rename that went by the
    // bare prefix "a" would wrongly change it.
    AddFoldersInListOrder({"a", "a\\b", "a\\b\\c", "ab", "a\\p\\q"});
    FolderTree tree(&host);
    tree.FillTree(*archive);
    FolderNode* a = tree.FindNode("a");
    host.events.clear();

    EXPECT_TRUE(tree.EndLabelEdit(*archive, a, std::string("z")));
    EXPECT_EQ(a->GetLabel(), "z");
    // p is path-only: the walk passes over it and renames q below it.
    EXPECT_EQ(FolderNameSet(), (std::multiset<std::string>{"z", "z\\b", "z\\b\\c", "ab", "z\\p\\q"}));
    // Four records change, a, a\b, a\b\c and a\p\q, but the document is told once. One label line
    // is enough too, since the nodes below hold only their own part of the path.
    EXPECT_EQ(host.modified, 1);
    EXPECT_EQ(host.events, (std::vector<std::string>{"label z"}));
    // The node is found under its new label, and no longer under the old one.
    EXPECT_EQ(tree.FindNode("Z\\b\\c"), a->GetChild(0)->GetChild(0));
    EXPECT_EQ(tree.FindNode("a"), nullptr);
}

TEST_F(FolderTreeTest, RenameBelowARootChildKeepsTheParentsPath) {
    AddFoldersInListOrder({"maps\\desert", "maps\\desert\\dunes"});
    FolderTree tree(&host);
    tree.FillTree(*archive);
    // A label with a backslash is accepted and makes a deeper path.
    EXPECT_TRUE(tree.EndLabelEdit(*archive, tree.FindNode("maps\\desert"), std::string("sand\\hot")));
    EXPECT_EQ(FolderNameSet(), (std::multiset<std::string>{"maps\\sand\\hot", "maps\\sand\\hot\\dunes"}));
}

TEST_F(FolderTreeTest, RefusedRenamesChangeNothing) {
    AddFoldersInListOrder({"a", "a\\b", "p\\q"});
    FolderTree tree(&host);
    tree.FillTree(*archive);
    const auto before = FolderNameSet();

    // An absent label stands for an edit that was cancelled, and an empty string for one that was
    // confirmed with no text. Both are refused, but they reach the tree as different values.
    struct Case {
        const char* name;
        const char* node;  // null for [Root]
        std::optional<std::string> label;
    };
    const Case cases[] = {
        {"cancelled", "a", std::nullopt},
        {"empty text", "a", std::string()},
        {"path-only node", "p", std::string("r")},
        {"root", nullptr, std::string("r")},
    };
    for (const Case& c : cases) {
        FolderNode* node = c.node ? tree.FindNode(c.node) : tree.GetTopNode();
        ASSERT_NE(node, nullptr) << c.name;
        std::string label = node->GetLabel();
        EXPECT_FALSE(tree.EndLabelEdit(*archive, node, c.label)) << c.name;
        EXPECT_EQ(node->GetLabel(), label) << c.name;
        EXPECT_EQ(FolderNameSet(), before) << c.name;
    }
    EXPECT_EQ(host.modified, 0);
    EXPECT_FALSE(FolderTree::CanEditLabel(tree.GetTopNode()));
    // A path-only node may open the editor although EndLabelEdit turns its new text down, as the
    // case for p shows. Only the root is turned away before the editing starts.
    EXPECT_TRUE(FolderTree::CanEditLabel(tree.FindNode("p")));
}

TEST_F(FolderTreeTest, RenameFromUserTextConvertsToTheCodePage) {
    AddFoldersInListOrder({"a"});
    FolderTree tree(&host);
    tree.FillTree(*archive);
    NameCodec codec("windows-1252");
    FolderNode* a = tree.FindNode("a");
    // In UTF-8 the letter e with an acute accent is the two bytes C3 A9, in windows-1252 the
    // single byte E9. The name goes in as five bytes and is stored as three.
    EXPECT_TRUE(tree.EndLabelEditUtf8(*archive, a, std::string("\xC3\xA9t\xC3\xA9"), codec));
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"\xE9t\xE9"}));
    // U+0101 has no place in windows-1252: refused, not altered.
    EXPECT_FALSE(tree.EndLabelEditUtf8(*archive, a, std::string("\xC4\x81"), codec));
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"\xE9t\xE9"}));
    // A cancelled edit has no text to convert and must come out as a refusal here as well.
    EXPECT_FALSE(tree.EndLabelEditUtf8(*archive, a, std::nullopt, codec));
}

TEST_F(FolderTreeTest, RenameToASiblingsLabelKeepsLookupsOnTheFirstInOrder) {
    AddFoldersInListOrder({"a", "b"});
    FolderTree tree(&host);
    tree.FillTree(*archive);
    FolderNode* a = tree.FindNode("a");
    FolderNode* b = tree.FindNode("b");
    // The new label A equals a when case is ignored, so two siblings now answer to the same
    // lookup. The one that comes first among the children must keep it.
    EXPECT_TRUE(tree.EndLabelEdit(*archive, b, std::string("A")));
    EXPECT_EQ(tree.FindNode("a"), a);
    EXPECT_EQ(tree.FindNode("b"), nullptr);
    // Once the first goes, the lookup finds the other.
    tree.SelectNode(a);
    settings.values[{"settings", "confirmfolderdelete"}] = "0";
    EXPECT_TRUE(tree.DeleteSelectedFolder(*archive, prompter, settings, poster));
    // The node b was hidden behind a in lookups. Removing a must bring b forward under the shared
    // label instead of leaving the label without a node.
    EXPECT_EQ(tree.FindNode("a"), b);
}

TEST_F(FolderTreeTest, WithAHistoryEachFolderCommandIsOneStepThatUndoes) {
    AddFoldersInListOrder({"a", "a\\b", "a\\p\\q", "ab"});
    // The two files lie at different depths, one of them below the path-only node a\p, so the
    // delete and its undo must reach files through the whole subtree.
    ASSERT_NE(archive->AddFile("in-b.txt", archive->FindFolder("a\\b")), nullptr);
    ASSERT_NE(archive->AddFile("in-q.txt", archive->FindFolder("a\\p\\q")), nullptr);
    // Kept in list order, because the last undo must bring back the order of the records and not
    // only their names.
    const std::vector<std::string> before = FolderNames();
    EditHistory history(*archive);
    FolderTree tree(&host);
    tree.SetEditHistory(&history);
    tree.FillTree(*archive);
    settings.values[{"settings", "confirmfolderdelete"}] = "0";

    tree.SelectPath("a");
    ASSERT_NE(tree.InsertNewFolder(*archive, poster), nullptr);
    EXPECT_EQ(history.GetUndoName(), "Insert Folder");
    // The name the new folder's editor gives is part of the insert.
    ASSERT_TRUE(tree.EndLabelEdit(*archive, tree.GetSelectedNode(), std::string("m")));
    EXPECT_EQ(history.GetUndoName(), "Insert Folder");
    // A later rename of it is a step of its own.
    ASSERT_TRUE(tree.EndLabelEdit(*archive, tree.GetSelectedNode(), std::string("n")));
    EXPECT_EQ(history.GetUndoName(), "Rename Folder");
    tree.SelectPath("a");
    ASSERT_TRUE(tree.EndLabelEdit(*archive, tree.GetSelectedNode(), std::string("z")));
    EXPECT_EQ(FolderNameSet(), (std::multiset<std::string>{"z\\n", "z", "z\\b", "z\\p\\q", "ab"}));
    tree.SelectPath("z");
    ASSERT_TRUE(tree.DeleteSelectedFolder(*archive, prompter, settings, poster));
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"ab"});
    // The four are z, z\b, z\n and z\p\q. The path-only node z\p was removed from the tree as
    // well, but it has no record and is not counted.
    EXPECT_EQ(history.GetUndoName(), "Delete 4 Folders");
    EXPECT_EQ(archive->GetFileCount(), 0u);

    // Undone step by step: the delete, both renames, the new folder with its first name.
    const std::vector<std::multiset<std::string>> states = {
        {"z\\n", "z", "z\\b", "z\\p\\q", "ab"},
        {"a\\n", "a", "a\\b", "a\\p\\q", "ab"},
        {"a\\m", "a", "a\\b", "a\\p\\q", "ab"},
        {"a", "a\\b", "a\\p\\q", "ab"},
    };
    // Each undo takes back one command: the delete, then z to a, then n to m, then the insert
    // together with the name m. Only the archive is compared from here on; the test does not
    // refill the tree.
    for (const auto& state : states) {
        ASSERT_TRUE(history.Undo());
        EXPECT_EQ(FolderNameSet(), state);
    }
    EXPECT_FALSE(history.CanUndo());
    EXPECT_EQ(FolderNames(), before) << "in their list order";
    // The redo brings the new folder back under the name it was given.
    ASSERT_TRUE(history.Redo());
    EXPECT_NE(archive->FindFolder("a\\m"), nullptr);
    // The files came back when the delete was undone. The redo repeats the insert alone, so both
    // are still there.
    EXPECT_EQ(archive->GetFileCount(), 2u);
    EXPECT_NE(archive->FindFileInFolder("in-q.txt", archive->FindFolder("a\\p\\q")), nullptr);
}

TEST_F(FolderTreeTest, BeginRenameOpensTheEditorExceptOnRoot) {
    AddFoldersInListOrder({"a"});
    FolderTree tree(&host);
    tree.FillTree(*archive);
    host.events.clear();
    EXPECT_FALSE(tree.BeginRenameFolder());
    tree.SelectPath("a");
    // SelectPath records a "select" line of its own, which would stand before the one this test
    // compares.
    host.events.clear();
    EXPECT_TRUE(tree.BeginRenameFolder());
    EXPECT_EQ(host.events, (std::vector<std::string>{"edit a"}));
}

TEST_F(FolderTreeTest, DeleteRemovesTheFolderEverythingBelowAndTheirFiles) {
    AddFoldersInListOrder({"a", "a\\b", "a\\b\\c", "a\\p\\q", "ab"});
    ASSERT_NE(archive->AddFile("in-a.txt", archive->FindFolder("a")), nullptr);
    ASSERT_NE(archive->AddFile("in-c.txt", archive->FindFolder("a\\b\\c")), nullptr);
    ASSERT_NE(archive->AddFile("in-q.txt", archive->FindFolder("a\\p\\q")), nullptr);
    ASSERT_NE(archive->AddFile("in-ab.txt", archive->FindFolder("ab")), nullptr);
    ASSERT_NE(archive->AddFile("root.txt", nullptr), nullptr);
    FolderTree tree(&host);
    tree.FillTree(*archive);
    tree.SelectPath("a");
    host.events.clear();

    // No answer is queued and no setting is stored, so the question is asked and the prompter's
    // default reply lets the delete go on.
    EXPECT_TRUE(tree.DeleteSelectedFolder(*archive, prompter, settings, poster));
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(prompter.prompts[0].text, "Are you sure you want to delete the selected folder?");
    EXPECT_EQ(prompter.prompts[0].buttons, PromptButtons::YesNo);
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"ab"}));
    // Five files were added. The three in a, a\b\c and a\p\q go with their folders, and those in
    // ab and in the root remain.
    EXPECT_EQ(archive->GetFileCount(), 2u);
    EXPECT_NE(archive->FindFile("in-ab.txt"), nullptr);
    EXPECT_NE(archive->FindFile("root.txt"), nullptr);
    EXPECT_EQ(ChildLabels(tree.GetTopNode()), (std::vector<std::string>{"ab"}));
    EXPECT_EQ(tree.FindNode("a"), nullptr);
    EXPECT_EQ(tree.FindNode("ab"), tree.GetTopNode()->GetChild(0));
    EXPECT_EQ(tree.GetSelectedNode(), tree.GetTopNode());
    EXPECT_EQ(host.currentFolder, nullptr);
    EXPECT_EQ(host.modified, 1);
    EXPECT_EQ(poster.posted, (std::vector<int>{Command::StatusRefresh}));
    // The selection moves to the parent after the removal is complete, so no listener is handed
    // the deleted node as the selected one. The whole subtree goes in one remove pair named after
    // its top node.
    EXPECT_EQ(host.events,
              (std::vector<std::string>{"begin remove a", "end remove [Root] 0", "select [Root]"}));
    // With a gone, ab moves from row 1 to row 0, and the row it reports must follow.
    ExpectConsistentRows(tree.GetTopNode());
}

TEST_F(FolderTreeTest, DeleteSelectsTheParentOfTheDeletedFolder) {
    AddFoldersInListOrder({"a", "a\\b", "a\\c"});
    FolderTree tree(&host);
    tree.FillTree(*archive);
    tree.SelectPath("a\\b");
    EXPECT_TRUE(tree.DeleteSelectedFolder(*archive, prompter, settings, poster));
    EXPECT_EQ(tree.GetSelectedNode(), tree.FindNode("a"));
    EXPECT_EQ(host.currentFolder, archive->FindFolder("a"));
    EXPECT_EQ(ChildLabels(tree.FindNode("a")), (std::vector<std::string>{"c"}));
    // c was at row 1 behind b and must now report row 0.
    EXPECT_EQ(tree.FindNode("a\\c")->GetRow(), 0u);
}

TEST_F(FolderTreeTest, DeleteAsksPerSettingAndStopsUnlessYes) {
    for (const DeleteConfirmationCase& c : GetDeleteConfirmationCases()) {
        // Each case has its own archive, prompter, settings and host, so a queued answer or a
        // count from one case cannot reach the next.
        PakArchive local;
        ASSERT_NE(local.AddFolder("doomed"), nullptr);
        FakePrompter localPrompter;
        if (c.answer) localPrompter.answers.push_back(*c.answer);
        FakeSettingsStore localSettings;
        // Where the case names no setting the key stays unset, which also tests what the command
        // does by default.
        if (c.setting) localSettings.values[{"settings", "confirmfolderdelete"}] = c.setting;
        RecordingTreeHost localHost;
        FolderTree tree(&localHost);
        tree.FillTree(local);
        tree.SelectPath("doomed");
        FakeCommandPoster localPoster;

        EXPECT_EQ(tree.DeleteSelectedFolder(local, localPrompter, localSettings, localPoster), c.deleted)
            << c.name;
        // Whether the question was asked and whether the folder went are checked apart, because a
        // setting can let the delete run without a question.
        EXPECT_EQ(localPrompter.prompts.size(), c.asked ? 1u : 0u) << c.name;
        EXPECT_EQ(local.GetFolderCount(), c.deleted ? 0u : 1u) << c.name;
        EXPECT_EQ(localPoster.posted.size(), c.deleted ? 1u : 0u) << c.name;
        EXPECT_EQ(localHost.modified, c.deleted ? 1 : 0) << c.name;
    }
}

TEST_F(FolderTreeTest, DeleteDoesNothingOnRoot) {
    AddFoldersInListOrder({"a"});
    FolderTree tree(&host);
    tree.FillTree(*archive);
    EXPECT_FALSE(tree.DeleteSelectedFolder(*archive, prompter, settings, poster));
    // The root is turned down before the question, so the user is not asked about something that
    // will not happen.
    EXPECT_TRUE(prompter.prompts.empty());
    EXPECT_EQ(archive->GetFolderCount(), 1u);
    EXPECT_TRUE(poster.posted.empty());
}

TEST_F(FolderTreeTest, DeletingAPathOnlyNodeRemovesTheRecordsBelowIt) {
    // Neither p nor p\r has a record, so the delete has to pass through two path-only levels to
    // reach p\r\s.
    AddFoldersInListOrder({"p\\q", "p\\r\\s", "t"});
    FolderTree tree(&host);
    tree.FillTree(*archive);
    tree.SelectPath("p");
    EXPECT_TRUE(tree.DeleteSelectedFolder(*archive, prompter, settings, poster));
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"t"}));
    EXPECT_EQ(ChildLabels(tree.GetTopNode()), (std::vector<std::string>{"t"}));
}

TEST_F(FolderTreeTest, KeysPostTheFolderCommands) {
    EXPECT_EQ(FolderTree::GetCommandForKey(ViewKey::Insert), Command::InsertFolder);
    EXPECT_EQ(FolderTree::GetCommandForKey(ViewKey::Delete), Command::DeleteFolder);
    // Zero means that the key stands for no folder command.
    EXPECT_EQ(FolderTree::GetCommandForKey(ViewKey::Enter), 0);
    EXPECT_EQ(FolderTree::GetCommandForKey(ViewKey::Other), 0);
}

TEST_F(FolderTreeTest, FindOrAddPathAnnouncesNodesItAddsOutsideARefill) {
    FolderTree tree(&host);
    tree.FillTree(*archive);
    host.events.clear();
    FolderNode* node = tree.FindOrAddPath("k\\l", tree.GetTopNode());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetPath(), "k\\l");
    EXPECT_TRUE(node->IsPathOnly());
    // Outside a refill each new node is announced by itself. The parent's insert ends before the
    // child's begins, so a view already knows k when it is told of a row below it.
    EXPECT_EQ(host.events, (std::vector<std::string>{"begin insert [Root] 0", "end insert k",
                                                     "begin insert k 0", "end insert l"}));
    // The second call finds both levels without regard to case and returns the same node instead
    // of adding another pair.
    EXPECT_EQ(tree.FindOrAddPath("K\\L", tree.GetTopNode()), node);
}

TEST_F(FolderTreeTest, LookupsSurviveGrowthRemovalsAndRelabels) {
    settings.values[{"settings", "confirmfolderdelete"}] = "0";
    FolderTree tree(&host);
    tree.FillTree(*archive);  // sized for an empty archive: the index must grow
    for (int i = 0; i < 200; ++i) {
        std::string name = "d" + std::to_string(i);
        ASSERT_NE(archive->AddFolder(name.c_str()), nullptr);
        // Adding the record does not change the tree, so the nodes are made here: d0 and d0\sub,
        // up to d199 and d199\sub. That is 400 nodes without a record of their own.
        ASSERT_NE(tree.FindOrAddPath(name + "\\sub", tree.GetTopNode()), nullptr);
    }
    // Taking out every second top node leaves the removed ones spread among the kept ones, so
    // lookups of the odd numbers must get past the gaps.
    for (int i = 0; i < 200; i += 2) {
        tree.SelectNode(tree.FindNode("d" + std::to_string(i)));
        ASSERT_TRUE(tree.DeleteSelectedFolder(*archive, prompter, settings, poster));
    }
    for (int i = 0; i < 200; ++i) {
        // Asked for in capitals, so the lookup has to ignore case after all the removals too.
        std::string path = "D" + std::to_string(i) + "\\SUB";
        if (i % 2 == 0) {
            EXPECT_EQ(tree.FindNode(path), nullptr) << path;
        } else {
            ASSERT_NE(tree.FindNode(path), nullptr) << path;
            EXPECT_EQ(tree.FindNode(path)->GetPath(), "d" + std::to_string(i) + "\\sub");
        }
    }
    // A removed label can come back as a new node; a relabelled node moves to its new label.
    FolderNode* again = tree.FindOrAddPath("d0", tree.GetTopNode());
    ASSERT_NE(again, nullptr);
    // The new d0 must start empty. A child here would mean that the old d0\sub was still being
    // found.
    EXPECT_EQ(again->GetChildCount(), 0u);
    EXPECT_EQ(tree.FindNode("d0"), again);
    // The 100 odd-numbered nodes and the new d0.
    EXPECT_EQ(tree.GetTopNode()->GetChildCount(), 101u);
    ExpectConsistentRows(tree.GetTopNode());
    // After a refill from the records, a relabelled node moves to its new label.
    tree.FillTree(*archive);
    // d1 was path-only before the refill, and such nodes cannot be renamed. Filled from the
    // records it carries one, so the rename can go through.
    FolderNode* d1 = tree.FindNode("d1");
    ASSERT_NE(d1, nullptr);
    ASSERT_TRUE(tree.EndLabelEdit(*archive, d1, std::string("renamed")));
    EXPECT_EQ(tree.FindNode("RENAMED"), d1);
    EXPECT_EQ(tree.FindNode("d1"), nullptr);
    EXPECT_EQ(tree.FindNode("d3")->GetLabel(), "d3");
}

TEST_F(FolderTreeTest, ManyFoldersBuildOneNodePerDistinctPath) {
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        for (int j = 0; j < 10; ++j)
            names.push_back("group" + std::to_string(i) + "\\item" + std::to_string(j));
    }
    AddFoldersInListOrder(names);
    // Built without a host, so filling and looking up must work with nobody to notify.
    FolderTree tree;
    tree.FillTree(*archive);
    FolderNode* top = tree.GetTopNode();
    ASSERT_EQ(top->GetChildCount(), 300u);
    EXPECT_EQ(top->GetChild(0)->GetLabel(), "group0");
    EXPECT_EQ(top->GetChild(1)->GetLabel(), "group1");
    // Labels are ordered as text and not by number, so group10 comes before group2.
    EXPECT_EQ(top->GetChild(2)->GetLabel(), "group10");
    for (std::size_t i = 0; i < top->GetChildCount(); ++i) {
        EXPECT_EQ(top->GetChild(i)->GetChildCount(), 10u);
        // No record is named group0, group1 and so on; those names occur only as the first part of
        // the item paths.
        EXPECT_TRUE(top->GetChild(i)->IsPathOnly());
    }
    ExpectConsistentRows(top);
    EXPECT_EQ(tree.FindNode("GROUP42\\ITEM7")->GetItemData(), archive->FindFolder("group42\\item7"));
}

}  // namespace
