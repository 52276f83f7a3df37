// The main window's commands as data (menus, toolbar, accelerators, prompts) and their enabling rules.
#pragma once

#include <optional>
#include <span>
#include <string>

// The pane that is the frame's active view.
enum class ActivePane { None, Tree, List };

// What is selected in the folder tree: nothing, [Root], a folder record, or a path-only node.
enum class TreeSelection { None, Root, Folder, PathOnly };

// Everything the enabling rules look at, taken from the window at the moment a rule is checked.
struct CommandState {
    bool hasDocument = true;
    // PakArchive::IsEmpty of the document's archive.
    bool archiveEmpty = true;
    bool hasTreePane = true;
    bool hasListPane = true;
    ActivePane activePane = ActivePane::None;
    TreeSelection treeSelection = TreeSelection::None;
    int listItemCount = 0;
    int listSelectedCount = 0;
    // The list has an item that is both focused and selected.
    bool listHasFocusedSelected = false;
    bool listLabelEditOpen = false;
    // The list's current view-type code (0 large icons, 1 details, 2 small icons, 3 list).
    int listViewStyle = 1;
    bool toolbarVisible = true;
    bool statusBarVisible = true;
    bool previewPaneVisible = false;
    // Non-empty slots of the recent-file list.
    int recentFileCount = 0;
    // What the history would undo or redo (EditHistory::GetUndoName); empty when nothing.
    std::string undoName;
    std::string redoName;
};

enum class CommandRule {
    Always,
    Never,
    // A tree node is selected and it is not [Root] (the tree pane must exist).
    TreeFolderSelected,
    // The list has an item that is both focused and selected.
    ListFocusedSelected,
    // The list has at least one selected item.
    ListAnySelected,
    // The list is the active pane and holds at least one item.
    ActiveListNotEmpty,
    // A document is active and its archive holds at least one folder or file.
    ArchiveNotEmpty,
    // Some pane is active.
    AnyPaneActive,
    // The list pane exists.
    ListPaneExists,
    // The recent-file slot of the command is filled.
    RecentFileSlot,
    // The history holds a step to undo, or one to redo.
    CanUndo,
    CanRedo,
};

// How a menu item or button shows its checked state.
enum class CommandCheck { None, Checked, Unchecked, RadioOn, RadioOff };

struct CommandInfo {
    int id;
    // The status-bar prompt; empty when the command has none.
    const char* prompt;
    // The toolbar tooltip; empty when the command has none.
    const char* tooltip;
    CommandRule rule;
};

// Null for an id not in the table.
const CommandInfo* FindCommand(int id);

// The rule of the command at this moment; false for an id not in the table.
bool IsCommandEnabled(int id, const CommandState& state);
// Radio marks for the four view styles, check marks for the toolbar and status bar.
CommandCheck GetCommandCheck(int id, const CommandState& state);
// Undo and Redo name the step they would take back or do again ("&Undo Delete 3 Files\tCtrl+Z",
// plain "&Undo\tCtrl+Z" when there is none); none for a command whose text is fixed.
std::optional<std::string> GetVariableMenuText(int id, const CommandState& state);
// The same for the toolbar's tooltip ("Undo Delete 3 Files").
std::optional<std::string> GetVariableTooltip(int id, const CommandState& state);
// F2: the command the active pane posts to the frame (rename folder or rename file), 0 for none.
int GetRenameCommandForPane(const CommandState& state);

enum class MenuEntryKind {
    Command,
    Separator,
    // The recent-file entries, Command::FirstRecentFile onward.
    RecentFileList,
    // Opens a sub-menu; its entries follow up to the matching SubmenuEnd.
    Submenu,
    SubmenuEnd,
};

struct MenuEntry {
    MenuEntryKind kind;
    int commandId;
    // "&Text\tShortcut" as shown; null for the website commands, whose labels the application
    // supplies (MainFrameHost::GetWebsiteMenuLabel).
    const char* text;
    // The context menu's default item (shown in bold).
    bool isDefault = false;
};

struct Menu {
    const char* title;
    std::span<const MenuEntry> entries;
};

// "&File", "&Edit", "&View", "&Help", in that order.
std::span<const Menu> GetMainMenus();
// The tree's context menu ("Folders") and the list's ("Files").
std::span<const MenuEntry> GetFolderContextMenu();
std::span<const MenuEntry> GetFileContextMenu();

// Toolbar buttons left to right; 0 stands for a separator. The images are in the same order.
std::span<const int> GetToolbarButtons();

struct Accelerator {
    // In the portable form of QKeySequence ("Ctrl+A", "Shift+Ins", "Alt+Backspace").
    const char* keys;
    int commandId;
};
std::span<const Accelerator> GetAccelerators();
