// The command table's enabling rules and check marks, the menus and toolbar as data, the
// dispatcher and the queue of posted commands.
#include "ui/CommandTable.h"
#include "ui/CommandDispatcher.h"
#include "ui/CommandIds.h"
#include "ui/ViewStyle.h"

#include "tests/core/Fakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// A document with a non-empty archive, both panes, nothing selected, no pane active.
CommandState BaseState() {
    // Only archiveEmpty is set here; everything else comes from the defaults of CommandState. The
    // rows below that use the empty change check those defaults directly, so a changed default in
    // the struct can turn them over without any rule having changed.
    CommandState state;
    state.archiveEmpty = false;
    return state;
}

// Each row takes the base state, applies one change and compares the rule's answer with the
// expected flag. Rows come in groups for one command: a state that satisfies the rule, then states
// that each take away a condition it needs, so a failure points at the condition that moved.
TEST(CommandRules, EachCommandFollowsItsRule) {
    struct Case {
        const char* name;
        int id;
        // Edits the fresh state in place; whatever it leaves alone stays as BaseState made it.
        std::function<void(CommandState&)> change;
        bool enabled;
    };
    // For rows where the base state itself is the case under test, such as an export with content
    // or a rename with nothing selected.
    auto none = [](CommandState&) {};
    const Case cases[] = {
        {"insert folder always", Command::InsertFolder, [](CommandState& s) { s.hasDocument = false; }, true},
        {"rename folder on a folder", Command::RenameFolder,
         [](CommandState& s) { s.treeSelection = TreeSelection::Folder; }, true},
        {"rename folder on a path-only node", Command::RenameFolder,
         [](CommandState& s) { s.treeSelection = TreeSelection::PathOnly; }, true},
        {"rename folder on root", Command::RenameFolder,
         [](CommandState& s) { s.treeSelection = TreeSelection::Root; }, false},
        {"rename folder with nothing selected", Command::RenameFolder, none, false},
        {"rename folder without a tree pane", Command::RenameFolder,
         [](CommandState& s) {
             // The folder selection alone would enable the command, so the false result can come
             // from nothing but the missing tree pane.
             s.treeSelection = TreeSelection::Folder;
             s.hasTreePane = false;
         },
         false},
        {"rename folder while the list is active", Command::RenameFolder,
         [](CommandState& s) {
             // The rule looks at the tree's selection and not at the active pane: the menu item
             // stays usable while the list is active. F2 differs, since it picks its target by the
             // active pane.
             s.treeSelection = TreeSelection::Folder;
             s.activePane = ActivePane::List;
         },
         true},
        {"delete folder on root", Command::DeleteFolder,
         [](CommandState& s) { s.treeSelection = TreeSelection::Root; }, false},
        {"delete folder on a folder", Command::DeleteFolder,
         [](CommandState& s) { s.treeSelection = TreeSelection::Folder; }, true},
        {"rename file needs focus and selection", Command::RenameFile,
         [](CommandState& s) { s.listSelectedCount = 3; }, false},
        {"rename file with focused selected item", Command::RenameFile,
         [](CommandState& s) {
             // The tree is made active on purpose, to show that a focused and selected list item
             // is enough whichever pane is active. The row above has three items selected but none
             // focused, and that is not enough.
             s.listSelectedCount = 1;
             s.listHasFocusedSelected = true;
             s.activePane = ActivePane::Tree;
         },
         true},
        {"rename file without list pane", Command::RenameFile,
         [](CommandState& s) {
             // The focused item stays set although the pane is gone, so the rule has to test for
             // the pane itself and may not infer it from the selection.
             s.listHasFocusedSelected = true;
             s.hasListPane = false;
         },
         false},
        {"delete files with a selection", Command::DeleteFiles,
         [](CommandState& s) { s.listSelectedCount = 1; }, true},
        {"delete files without a selection", Command::DeleteFiles, none, false},
        {"select all in the active list", Command::SelectAllFiles,
         [](CommandState& s) {
             // Select All needs both parts: the list must be the active pane and must hold at
             // least one item. The next two rows each remove one part, first by activating the
             // tree with the same two items, then by leaving the count at its default.
             s.activePane = ActivePane::List;
             s.listItemCount = 2;
         },
         true},
        {"select all with the tree active", Command::SelectAllFiles,
         [](CommandState& s) {
             s.activePane = ActivePane::Tree;
             s.listItemCount = 2;
         },
         false},
        {"select all in an empty list", Command::SelectAllFiles,
         [](CommandState& s) { s.activePane = ActivePane::List; }, false},
        {"import always", Command::Import, [](CommandState& s) { s.archiveEmpty = true; }, true},
        {"status refresh always", Command::StatusRefresh, [](CommandState& s) { s.hasDocument = false; },
         true},
        {"export with content", Command::Export, none, true},
        {"export of an empty archive", Command::Export, [](CommandState& s) { s.archiveEmpty = true; },
         false},
        {"export without a document", Command::Export, [](CommandState& s) { s.hasDocument = false; }, false},
        {"view file with focused selected item", Command::ViewFile,
         [](CommandState& s) { s.listHasFocusedSelected = true; }, true},
        {"view file without", Command::ViewFile, [](CommandState& s) { s.listSelectedCount = 1; }, false},
        {"move never", Command::Move,
         [](CommandState& s) {
             // Everything that enables the other folder and file commands is supplied at once, and
             // Move is still disabled. It has menu and toolbar entries all the same, so those
             // entries stay greyed.
             s.treeSelection = TreeSelection::Folder;
             s.listHasFocusedSelected = true;
             s.listSelectedCount = 1;
             s.activePane = ActivePane::List;
         },
         false},
        {"F2 with the tree active", Command::RenameInPane,
         [](CommandState& s) { s.activePane = ActivePane::Tree; }, true},
        {"F2 with no pane active", Command::RenameInPane, none, false},
        {"view style with a list", Command::ViewList, none, true},
        {"view style without a list", Command::ViewDetails, [](CommandState& s) { s.hasListPane = false; },
         false},
        {"copy accelerator inert", Command::EditCopy, none, false},
        {"cut accelerator inert", Command::EditCut, none, false},
        {"paste accelerator inert", Command::EditPaste, none, false},
        {"undo accelerator inert", Command::EditUndo, none, false},
        {"undo with nothing to undo", Command::Undo, none, false},
        {"undo with a step", Command::Undo, [](CommandState& s) { s.undoName = "Delete File"; }, true},
        {"redo with only a step to undo", Command::Redo, [](CommandState& s) { s.undoName = "Delete File"; },
         false},
        {"redo with a step", Command::Redo, [](CommandState& s) { s.redoName = "Rename Folder"; }, true},
        {"first recent file when filled", Command::FirstRecentFile,
         [](CommandState& s) { s.recentFileCount = 1; }, true},
        {"second recent file when one is filled", Command::FirstRecentFile + 1,
         [](CommandState& s) { s.recentFileCount = 1; }, false},
        {"recent file when none", Command::FirstRecentFile, none, false},
        {"last recent slot", Command::LastRecentFile, [](CommandState& s) { s.recentFileCount = 8; }, true},
        {"settings always", Command::Settings, none, true},
        {"new always", Command::FileNew, none, true},
        {"unknown id", 12345, none, false},
    };
    for (const Case& c : cases) {
        // A new state for each row keeps one row's change from leaking into the next.
        CommandState state = BaseState();
        c.change(state);
        // All rows share this one assertion, so the name is what identifies the failing row.
        EXPECT_EQ(IsCommandEnabled(c.id, state), c.enabled) << c.name;
    }
}

// The step's name goes between the label and the tab that starts the shortcut: "&Undo\tCtrl+Z"
// with "Delete 3 Files" becomes "&Undo Delete 3 Files\tCtrl+Z". The tooltip has neither ampersand
// nor shortcut. An empty name gives the plain label, and the third row shows that Redo ignores a
// name that belongs to Undo.
TEST(CommandRules, UndoAndRedoNameTheStepTheyWouldTake) {
    CommandState state = BaseState();
    const struct {
        int id;
        const char* undoName;
        const char* redoName;
        const char* menuText;
        const char* tooltip;
    } cases[] = {
        {Command::Undo, "", "", "&Undo\tCtrl+Z", "Undo"},
        {Command::Undo, "Delete 3 Files", "", "&Undo Delete 3 Files\tCtrl+Z", "Undo Delete 3 Files"},
        {Command::Redo, "Delete 3 Files", "", "&Redo\tCtrl+Y", "Redo"},
        {Command::Redo, "", "Rename Folder", "&Redo Rename Folder\tCtrl+Y", "Redo Rename Folder"},
    };
    for (const auto& c : cases) {
        // Both names are assigned for every row because the state object is shared by the loop;
        // otherwise a name from the row before would still be there.
        state.undoName = c.undoName;
        state.redoName = c.redoName;
        EXPECT_EQ(GetVariableMenuText(c.id, state), c.menuText);
        EXPECT_EQ(GetVariableTooltip(c.id, state), c.tooltip);
    }
    // Every other command keeps the text of the table.
    EXPECT_EQ(GetVariableMenuText(Command::DeleteFiles, state), std::nullopt);
    // EditUndo is a separate command from Undo. It carries no step name, and the rule table above
    // expects it to be disabled.
    EXPECT_EQ(GetVariableTooltip(Command::EditUndo, state), std::nullopt);
}

// The four style commands form one radio group: the one that matches listViewStyle reports RadioOn
// and the others RadioOff.
TEST(CommandRules, ViewStylesShowARadioMarkOnTheCurrentStyle) {
    CommandState state = BaseState();
    state.listViewStyle = ViewStyleList;
    EXPECT_EQ(GetCommandCheck(Command::ViewList, state), CommandCheck::RadioOn);
    EXPECT_EQ(GetCommandCheck(Command::ViewDetails, state), CommandCheck::RadioOff);
    EXPECT_EQ(GetCommandCheck(Command::ViewLargeIcons, state), CommandCheck::RadioOff);
    EXPECT_EQ(GetCommandCheck(Command::ViewSmallIcons, state), CommandCheck::RadioOff);
    state.listViewStyle = ViewStyleSmallIcons;
    EXPECT_EQ(GetCommandCheck(Command::ViewSmallIcons, state), CommandCheck::RadioOn);
    // The stored style is still small icons, yet the mark disappears altogether: without a list
    // there is no group to show, which is None and not RadioOff.
    state.hasListPane = false;
    EXPECT_EQ(GetCommandCheck(Command::ViewSmallIcons, state), CommandCheck::None);

    // The bars use the ordinary check mark pair instead of the radio pair. The list pane is still
    // absent at this point, so these marks do not depend on it. The status bar's Checked comes
    // from the default state.
    state.toolbarVisible = false;
    EXPECT_EQ(GetCommandCheck(Command::ViewToolbar, state), CommandCheck::Unchecked);
    EXPECT_EQ(GetCommandCheck(Command::ViewStatusBar, state), CommandCheck::Checked);
    EXPECT_EQ(GetCommandCheck(Command::InsertFolder, state), CommandCheck::None);
}

// F2 is bound to one command, and this function turns it into the rename that suits the active
// pane, or 0 when there is nothing to post. It does not look at the selection: none is set here,
// yet both renames are returned. That check is left to the rule of the command that gets posted.
TEST(CommandRules, F2PostsTheRenameOfTheActivePane) {
    CommandState state = BaseState();
    EXPECT_EQ(GetRenameCommandForPane(state), 0);
    state.activePane = ActivePane::Tree;
    EXPECT_EQ(GetRenameCommandForPane(state), Command::RenameFolder);
    state.activePane = ActivePane::List;
    EXPECT_EQ(GetRenameCommandForPane(state), Command::RenameFile);
    // The list is still active, so the open label edit alone changes the answer from RenameFile to
    // 0.
    state.listLabelEditOpen = true;
    EXPECT_EQ(GetRenameCommandForPane(state), 0) << "no second edit while one is open";
}

// The ids are written as numbers and not as Command constants, so renumbering a constant makes the
// test fail instead of passing along with it.
TEST(CommandData, PromptsAndTooltipsOfTheFolderAndFileCommands) {
    struct Case {
        int id;
        const char* prompt;
        const char* tooltip;
    };
    const Case cases[] = {
        {32771, "Insert a new Folder", "Insert Folder"},
        {32772, "Rename the selected Folder", "Rename Folder"},
        {32773, "Delete the selected Folder", "Delete Folder"},
        {32774, "Rename the selected File", "Rename File"},
        {32775, "Delete the selected File(s)", "Delete File(s)"},
        {32776, "Select all Files in this Folder", "Select All Files"},
        {32777, "Import Files into the Archive", "Import..."},
        {32779, "Export Files from the Archive", "Export..."},
        {32781, "Change Program settings", "Settings..."},
        {32785, "View the selected file", "View"},
        {32786, "Move the selected file(s) or folder", "Move"},
    };
    for (const Case& c : cases) {
        const CommandInfo* info = FindCommand(c.id);
        // An assertion that ends the test, because the next lines dereference the pointer.
        ASSERT_NE(info, nullptr) << c.id;
        EXPECT_STREQ(info->prompt, c.prompt);
        EXPECT_STREQ(info->tooltip, c.tooltip);
    }
}

// The expected list pairs each button's id with its tooltip; the id 0 stands for a separator. The
// order is part of the check, so a new button has to be entered here at its exact position.
TEST(CommandData, ToolbarButtonsInOrderWithTheirTooltips) {
    const std::vector<std::pair<int, std::string>> expected = {
        {57600, "New"},
        {57601, "Open"},
        {57603, "Save"},
        {0, ""},
        {32771, "Insert Folder"},
        {32772, "Rename Folder"},
        {32786, "Move"},
        {32773, "Delete Folder"},
        {0, ""},
        {32774, "Rename File"},
        {32775, "Delete File(s)"},
        {0, ""},
        {32777, "Import..."},
        {32779, "Export..."},
        {32781, "Settings..."},
        {0, ""},
        {59409, "Large Icons"},
        {59408, "Small Icons"},
        {59410, "List"},
        {59411, "Details"},
        {0, ""},
        {57664, "About"},
        {0, ""},
        {33000, "Undo"},
        {33001, "Redo"},
    };
    auto buttons = GetToolbarButtons();
    // Must stop the test on a mismatch: the loop indexes the expected list by the position in the
    // actual one.
    ASSERT_EQ(buttons.size(), expected.size());
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i], expected[i].first) << i;
        // A separator has no entry in the command table, so there is no tooltip to look up.
        if (buttons[i] == 0) continue;
        const CommandInfo* info = FindCommand(buttons[i]);
        ASSERT_NE(info, nullptr) << buttons[i];
        EXPECT_EQ(info->tooltip, expected[i].second) << buttons[i];
    }
}

// Flattens a menu into one string per entry so that a whole menu can be compared, and printed on
// failure, as a single vector. A command becomes its id and text, such as "57665 E&xit\tAlt+F4",
// and a submenu is bracketed by "[" with its title and a lone "]". An entry kind without a case
// here would add no line, so a new kind needs one to be seen by the menu tests.
std::vector<std::string> Describe(std::span<const MenuEntry> entries) {
    std::vector<std::string> lines;
    for (const MenuEntry& e : entries) {
        switch (e.kind) {
            case MenuEntryKind::Command:
                // A command may have a null text, as the entries under Websites do. It is shown as
                // "<site>", since a null pointer must not be appended to a std::string.
                lines.push_back(std::to_string(e.commandId) + " " + (e.text ? e.text : "<site>") +
                                (e.isDefault ? " (default)" : ""));
                break;
            case MenuEntryKind::Separator:
                lines.push_back("-");
                break;
            case MenuEntryKind::RecentFileList:
                // The recent files take one entry in the data, however many are filled; its id is
                // that of the first slot.
                lines.push_back("recent " + std::to_string(e.commandId));
                break;
            case MenuEntryKind::Submenu:
                // Unlike a command's text, a submenu's title must not be null, because the string
                // is appended as it is.
                lines.push_back(std::string("[") + e.text);
                break;
            case MenuEntryKind::SubmenuEnd:
                lines.push_back("]");
                break;
        }
    }
    return lines;
}

TEST(CommandData, MainMenusHoldTheirItemsInOrder) {
    auto menus = GetMainMenus();
    // Ends the test on a wrong count, since the menus are then reached by fixed index.
    ASSERT_EQ(menus.size(), 4u);
    EXPECT_STREQ(menus[0].title, "&File");
    EXPECT_EQ(Describe(menus[0].entries),
              (std::vector<std::string>{"57600 &New\tCtrl+N", "57601 &Open...\tCtrl+O", "57603 &Save\tCtrl+S",
                                        "57604 Save &As...\tF12", "-", "recent 57616", "-",
                                        "57665 E&xit\tAlt+F4", "-", "33024 &Compare With..."}));
    EXPECT_STREQ(menus[1].title, "&Edit");
    EXPECT_EQ(Describe(menus[1].entries),
              (std::vector<std::string>{
                  "32771 Insert Folder", "32772 Rename Folder", "32786 Move Folder...", "32773 Delete Folder",
                  "-", "32774 Rename File", "32775 Delete File(s)", "32776 Select All Files\tCtrl+A", "-",
                  "32781 Settings...\tF8", "-", "33000 &Undo\tCtrl+Z", "33001 &Redo\tCtrl+Y", "-",
                  "33020 &Filter Files\tCtrl+F", "33021 Find in Arc&hive...\tCtrl+Shift+F",
                  "33023 Edit in Another Program"}));
    EXPECT_STREQ(menus[2].title, "&View");
    EXPECT_EQ(Describe(menus[2].entries),
              (std::vector<std::string>{"59392 &Toolbar", "59393 &Status Bar", "-", "59409 Large Icons",
                                        "59408 Small Icons", "59410 List", "59411 Details", "-",
                                        "32785 Selected File...", "-", "33022 &Preview Pane"}));
    EXPECT_STREQ(menus[3].title, "&Help");
    EXPECT_EQ(
        Describe(menus[3].entries),
        (std::vector<std::string>{"105 Ti&p of the Day...", "[&Websites", "32791 <site>", "32792 <site>",
                                  "32793 <site>", "32794 <site>", "]", "-", "57664 &About Tolvane..."}));
}

// These menus hold some of the main menus' commands with texts of their own: 32773 has no shortcut
// in the Edit menu but shows Del here. Ins, Del and Enter appear in these texts without being in
// the accelerator set tested below. View File carries the default mark, which Describe appends as
// "(default)".
TEST(CommandData, ContextMenus) {
    EXPECT_EQ(Describe(GetFolderContextMenu()),
              (std::vector<std::string>{"32771 Insert Folder\tIns", "32772 Rename Folder\tF2",
                                        "32773 Delete Folder\tDel", "-", "32786 Move Folder..."}));
    EXPECT_EQ(Describe(GetFileContextMenu()),
              (std::vector<std::string>{"32785 View File...\tEnter (default)", "32774 Rename File\tF2",
                                        "32775 Delete File(s)\tDel", "-", "32776 Select All Files\tCtrl+A",
                                        "-", "33023 Edit in Another Program"}));
}

// Compared as sets, so the order of the accelerators does not matter. One command may have several
// keys, as 57634 has Ctrl+C and Ctrl+Ins, which is why the pair and not the id is the element.
TEST(CommandData, AcceleratorsMapKeysToCommands) {
    std::set<std::pair<std::string, int>> actual;
    for (const Accelerator& a : GetAccelerators()) actual.emplace(a.keys, a.commandId);
    const std::set<std::pair<std::string, int>> expected = {
        {"Ctrl+A", 32776},        {"F2", 32790},     {"F8", 32781},           {"F12", 57604},
        {"Ctrl+N", 57600},        {"Ctrl+O", 57601}, {"Ctrl+S", 57603},       {"F6", 57680},
        {"Shift+F6", 57681},      {"Ctrl+C", 57634}, {"Ctrl+Ins", 57634},     {"Ctrl+V", 57637},
        {"Shift+Ins", 57637},     {"Ctrl+X", 57635}, {"Shift+Del", 57635},    {"Ctrl+Z", 33000},
        {"Alt+Backspace", 57643}, {"Ctrl+Y", 33001}, {"Ctrl+Shift+Z", 33001}, {"Ctrl+F", 33020},
        {"Ctrl+Shift+F", 33021},
    };
    EXPECT_EQ(actual, expected);
}

// Gathers the ids from every place that offers a command and looks each one up, so that a command
// added to a menu, the toolbar or the keys without a table entry is caught here.
TEST(CommandData, EveryCommandInMenusToolbarAndKeysIsInTheTable) {
    std::vector<int> ids;
    for (const Menu& menu : GetMainMenus()) {
        for (const MenuEntry& e : menu.entries) {
            // Separators and submenu marks are left out because they name no command. Entries
            // inside a submenu lie in the same flat span, so they are reached without recursion.
            if (e.kind == MenuEntryKind::Command || e.kind == MenuEntryKind::RecentFileList)
                ids.push_back(e.commandId);
        }
    }
    // The context menus and the toolbar are added whole, separators included; the test for 0 below
    // passes over those.
    for (const MenuEntry& e : GetFolderContextMenu()) ids.push_back(e.commandId);
    for (const MenuEntry& e : GetFileContextMenu()) ids.push_back(e.commandId);
    for (int id : GetToolbarButtons()) ids.push_back(id);
    for (const Accelerator& a : GetAccelerators()) ids.push_back(a.commandId);
    for (int id : ids) {
        if (id != 0) {
            EXPECT_NE(FindCommand(id), nullptr) << id;
        }
    }
}

// A window stand-in whose state the test changes between dispatches.
struct DispatchFixture {
    CommandState state = BaseState();
    // The dispatcher asks for the state through this callback on each use, which lets a test
    // assign to f.state between calls. The callback holds a pointer to this fixture, so a copied
    // fixture would still read the state of the original.
    CommandDispatcher dispatcher{[this] { return state; }};
    // The ids of the handlers that ran, in the order they ran.
    std::vector<int> ran;

    // Registers a handler that does nothing but record its id, so the tests can tell a refused
    // command from one that ran.
    void Handle(int id) {
        dispatcher.SetHandler(id, [this, id] { ran.push_back(id); });
    }
};

// Dispatch applies the rule itself and does not rely on the caller having asked IsEnabled first.
// On the root it returns false and leaves the handler uncalled; once a folder is selected, the
// same call runs it.
TEST(CommandDispatcherTest, RunsTheHandlerOnlyWhileTheRuleHolds) {
    DispatchFixture f;
    f.Handle(Command::DeleteFolder);
    f.state.treeSelection = TreeSelection::Root;
    EXPECT_FALSE(f.dispatcher.IsEnabled(Command::DeleteFolder));
    EXPECT_FALSE(f.dispatcher.Dispatch(Command::DeleteFolder));
    EXPECT_TRUE(f.ran.empty());

    f.state.treeSelection = TreeSelection::Folder;
    EXPECT_TRUE(f.dispatcher.IsEnabled(Command::DeleteFolder));
    EXPECT_TRUE(f.dispatcher.Dispatch(Command::DeleteFolder));
    EXPECT_EQ(f.ran, (std::vector<int>{Command::DeleteFolder}));
}

// The dispatcher needs two things, a rule that holds and a registered handler. Import shows the
// rule holding without a handler, Move a handler without the rule.
TEST(CommandDispatcherTest, ACommandWithoutAHandlerIsDisabled) {
    DispatchFixture f;
    EXPECT_TRUE(IsCommandEnabled(Command::Import, f.state));
    EXPECT_FALSE(f.dispatcher.IsEnabled(Command::Import));
    EXPECT_FALSE(f.dispatcher.Dispatch(Command::Import));
    f.Handle(Command::Import);
    EXPECT_TRUE(f.dispatcher.Dispatch(Command::Import));
    // Setting a null handler removes the registration, and the command counts as having none.
    f.dispatcher.SetHandler(Command::Import, nullptr);
    EXPECT_FALSE(f.dispatcher.HasHandler(Command::Import));
    // Move stays disabled even with a handler.
    f.Handle(Command::Move);
    EXPECT_FALSE(f.dispatcher.Dispatch(Command::Move));
    EXPECT_EQ(f.ran, (std::vector<int>{Command::Import}));
}

// The second answer differs although nothing told the dispatcher of the change, so a mark may not
// be cached between calls.
TEST(CommandDispatcherTest, ChecksReadTheStateAtTheMoment) {
    DispatchFixture f;
    f.state.listViewStyle = ViewStyleDetails;
    EXPECT_EQ(f.dispatcher.GetCheck(Command::ViewDetails), CommandCheck::RadioOn);
    f.state.listViewStyle = ViewStyleList;
    EXPECT_EQ(f.dispatcher.GetCheck(Command::ViewDetails), CommandCheck::RadioOff);
}

// Posting checks nothing; the rule is tested when the queue is emptied. The rename is posted while
// no item is selected and still runs, because the selection exists by then. The second half shows
// the reverse case, where the rule fails at the time of running.
TEST(CommandQueueTest, PostedCommandsRunLaterInOrderAndOnlyIfTheirRuleThenHolds) {
    DispatchFixture f;
    CommandQueue queue;
    f.Handle(Command::RenameFile);
    f.Handle(Command::StatusRefresh);
    f.Handle(Command::DeleteFiles);
    // F2 in the list: the view posts 32774 without checking the selection itself.
    f.dispatcher.SetHandler(Command::RenameInPane, [&] {
        // Posts the rename instead of dispatching it, so it runs after this handler has returned.
        // A result of 0 means that no rename applies, and nothing is posted.
        if (int id = GetRenameCommandForPane(f.state)) queue.PostCommand(id);
    });
    // RenameInPane needs an active pane before the dispatcher will run its handler, and the list
    // makes it choose RenameFile.
    f.state.activePane = ActivePane::List;

    EXPECT_TRUE(f.dispatcher.Dispatch(Command::RenameInPane));
    queue.PostCommand(Command::StatusRefresh);
    queue.PostCommand(Command::DeleteFiles);
    EXPECT_TRUE(f.ran.empty()) << "nothing runs before the posting handler returns";

    // By the time the queue runs, one item is focused and selected.
    f.state.listHasFocusedSelected = true;
    f.state.listSelectedCount = 1;
    // The return value counts the commands that ran: RenameFile from the F2 handler, then the two
    // posted directly.
    EXPECT_EQ(queue.DispatchPending(f.dispatcher), 3);
    EXPECT_EQ(f.ran, (std::vector<int>{Command::RenameFile, Command::StatusRefresh, Command::DeleteFiles}));
    EXPECT_TRUE(queue.IsEmpty());

    // With no selection the posted rename is dropped without a word.
    f.ran.clear();
    f.state.listHasFocusedSelected = false;
    f.state.listSelectedCount = 0;
    queue.PostCommand(Command::RenameFile);
    queue.PostCommand(Command::StatusRefresh);
    // Two were posted and one ran, so a command refused by its rule is not counted. It does not
    // hold up those behind it either.
    EXPECT_EQ(queue.DispatchPending(f.dispatcher), 1);
    EXPECT_EQ(f.ran, (std::vector<int>{Command::StatusRefresh}));
}

// A command posted by a running handler joins the end of the queue and is still handled by the
// same DispatchPending call. The queue starts as DeleteFolder, Import; running the first adds
// StatusRefresh behind Import, so the order is DeleteFolder, Import, StatusRefresh and the count
// 3.
TEST(CommandQueueTest, CommandsPostedWhileRunningFollowThoseBefore) {
    DispatchFixture f;
    CommandQueue queue;
    // Set directly and not through Handle, because it has to post as well as record.
    f.dispatcher.SetHandler(Command::DeleteFolder, [&] {
        f.ran.push_back(Command::DeleteFolder);
        queue.PostCommand(Command::StatusRefresh);
    });
    f.Handle(Command::StatusRefresh);
    f.Handle(Command::Import);
    f.state.treeSelection = TreeSelection::Folder;
    queue.PostCommand(Command::DeleteFolder);
    queue.PostCommand(Command::Import);
    EXPECT_EQ(queue.DispatchPending(f.dispatcher), 3);
    EXPECT_EQ(f.ran, (std::vector<int>{Command::DeleteFolder, Command::Import, Command::StatusRefresh}));
}

TEST(ViewStyleTest, CommandsMapToTheStoredValues) {
    struct Case {
        int id;
        int style;
    };
    // The styles do not follow the order of the ids: 59408 is style 2 while 59409 is style 0. The
    // mapping therefore cannot be had by subtracting a base id.
    const Case cases[] = {{59409, 0}, {59411, 1}, {59408, 2}, {59410, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(GetViewStyleForCommand(c.id), c.style);
        EXPECT_EQ(GetCommandForViewStyle(c.style), c.id);
        // A new store for each row, so that writes holds just what this one command wrote.
        FakeSettingsStore settings;
        EXPECT_EQ(ApplyViewStyleCommand(c.id, settings), c.style);
        // Comparing the whole log also proves that there is a single write; for 59411 it is
        // "Settings/View Style=1".
        EXPECT_EQ(settings.writes,
                  (std::vector<std::string>{"Settings/View Style=" + std::to_string(c.style)}));
        EXPECT_EQ(ReadViewStyle(settings), c.style) << "the next start opens the list in that style";
    }
    FakeSettingsStore settings;
    // A command that is no view style gives -1 and must leave the settings untouched. In the other
    // direction, 4 is the first value past the last style and gives the id 0.
    EXPECT_EQ(ApplyViewStyleCommand(Command::InsertFolder, settings), -1);
    EXPECT_TRUE(settings.writes.empty());
    EXPECT_EQ(GetCommandForViewStyle(4), 0);
}

// Each channel is the mean of text and base, with a half rounded up: 0 and 255 give 127.5 and so
// 128, 255 and 30 give 142.5 and so 143. The coloured row shows that the channels are treated
// separately: 220 and 20 give 120, 40 and 60 give 50.
TEST(ViewStyleTest, HintTextLiesHalfwayBetweenTextAndBox) {
    struct Case {
        Rgb text;
        Rgb base;
        Rgb hint;
    };
    const Case cases[] = {
        {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}},     // light style
        {{255, 255, 255}, {30, 30, 30}, {143, 143, 143}},  // dark style
        {{220, 200, 40}, {20, 40, 60}, {120, 120, 50}},    // coloured
        {{90, 90, 90}, {90, 90, 90}, {90, 90, 90}},        // no contrast to halve
    };
    for (const Case& c : cases) EXPECT_EQ(GetPlaceholderColor(c.text, c.base), c.hint);
}

TEST(ViewStyleTest, StoredValuesOutsideTheRangeCountAsDetails) {
    struct Case {
        const char* stored;  // null: absent
        int style;
    };
    // Covers both edges of the range 0 to 3: "3" is kept, while "4" and "-1" fall back to 1, the
    // style of Details. An absent value gives the same fallback.
    const Case cases[] = {{nullptr, 1}, {"0", 0}, {"3", 3}, {"4", 1}, {"-1", 1}, {"99", 1}};
    for (const Case& c : cases) {
        FakeSettingsStore settings;
        // Fills the fake's map directly, under lower-case names, though the write log in the test
        // above shows the names in mixed case. For a null row the key is not created at all, which
        // is a different case from an empty value.
        if (c.stored) settings.values[{"settings", "view style"}] = c.stored;
        EXPECT_EQ(ReadViewStyle(settings), c.style) << (c.stored ? c.stored : "absent");
    }
}

}  // namespace
