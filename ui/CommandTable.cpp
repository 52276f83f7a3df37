/*
 * Holds the main window's commands, menus, toolbar and keys as constant tables and answers
 * questions about them from a CommandState snapshot. The command id ties the tables together:
 * menus, buttons and accelerators carry only the id, and its row in kCommands supplies the prompt,
 * the tooltip and the enabling rule. The functions keep nothing between calls, so an answer is
 * only as fresh as the snapshot passed in. A new command needs its row in kCommands first, because
 * an id without one counts as disabled wherever it is shown.
 */
#include "ui/CommandTable.h"

#include "ui/CommandIds.h"
#include "ui/ViewStyle.h"

#include <array>

namespace {

using R = CommandRule;

// FindCommand takes the first row with a matching id, so a second row for the same id would never
// be reached. The recent-file rows are written out by hand for slots 1 to 8; a larger
// Settings::RecentFileCount needs more rows here, or the added slots stay disabled.
constexpr CommandInfo kCommands[] = {
    {Command::TipOfTheDay, "Display a Tip of the Day", "Tip of the Day", R::Always},
    {Command::FileNew, "Create a new document", "New", R::Always},
    {Command::FileOpen, "Open an existing document", "Open", R::Always},
    {Command::FileSave, "Save the active document", "Save", R::Always},
    {Command::FileSaveAs, "Save the active document with a new name", "Save As", R::Always},
    {Command::FirstRecentFile + 0, "Open this document", "", R::RecentFileSlot},
    {Command::FirstRecentFile + 1, "Open this document", "", R::RecentFileSlot},
    {Command::FirstRecentFile + 2, "Open this document", "", R::RecentFileSlot},
    {Command::FirstRecentFile + 3, "Open this document", "", R::RecentFileSlot},
    {Command::FirstRecentFile + 4, "Open this document", "", R::RecentFileSlot},
    {Command::FirstRecentFile + 5, "Open this document", "", R::RecentFileSlot},
    {Command::FirstRecentFile + 6, "Open this document", "", R::RecentFileSlot},
    {Command::FirstRecentFile + 7, "Open this document", "", R::RecentFileSlot},
    {Command::AppAbout, "Display program information, version number and copyright", "About", R::Always},
    {Command::AppExit, "Quit the application; prompts to save documents", "Exit", R::Always},
    {Command::NextPane, "Switch to the next window pane", "Next Pane", R::Always},
    {Command::PreviousPane, "Switch back to the previous window pane", "Previous Pane", R::Always},
    {Command::EditCopy, "", "", R::Never},
    {Command::EditCut, "", "", R::Never},
    {Command::EditPaste, "", "", R::Never},
    {Command::EditUndo, "", "", R::Never},
    {Command::ViewToolbar, "Show or hide the toolbar", "Toggle ToolBar", R::Always},
    {Command::ViewStatusBar, "Show or hide the status bar", "Toggle StatusBar", R::Always},

    {Command::InsertFolder, "Insert a new Folder", "Insert Folder", R::Always},
    {Command::RenameFolder, "Rename the selected Folder", "Rename Folder", R::TreeFolderSelected},
    {Command::DeleteFolder, "Delete the selected Folder", "Delete Folder", R::TreeFolderSelected},
    {Command::RenameFile, "Rename the selected File", "Rename File", R::ListFocusedSelected},
    {Command::DeleteFiles, "Delete the selected File(s)", "Delete File(s)", R::ListAnySelected},
    {Command::SelectAllFiles, "Select all Files in this Folder", "Select All Files", R::ActiveListNotEmpty},
    {Command::Import, "Import Files into the Archive", "Import...", R::Always},
    {Command::StatusRefresh, "", "", R::Always},
    {Command::Export, "Export Files from the Archive", "Export...", R::ArchiveNotEmpty},
    {Command::Settings, "Change Program settings", "Settings...", R::Always},
    {Command::ViewFile, "View the selected file", "View", R::ListFocusedSelected},
    {Command::Move, "Move the selected file(s) or folder", "Move", R::Never},
    {Command::RenameInPane, "", "", R::AnyPaneActive},
    {Command::WebsiteMaker, "Visit this website", "", R::Always},
    {Command::WebsiteAuthor, "Visit this website", "", R::Always},
    {Command::WebsiteDeveloper, "Visit this website", "", R::Always},
    {Command::WebsitePublisher, "Visit this website", "", R::Always},

    {Command::Undo, "Undo the last change", "Undo", R::CanUndo},
    {Command::Redo, "Redo the change undone last", "Redo", R::CanRedo},

    {Command::ViewSmallIcons, "Display items by using small icons", "Small Icons", R::ListPaneExists},
    {Command::ViewLargeIcons, "Display items by using large icons", "Large Icons", R::ListPaneExists},
    {Command::ViewList, "Display items in a list", "List", R::ListPaneExists},
    {Command::ViewDetails, "Display detailed information about each item in the window", "Details",
     R::ListPaneExists},

    {Command::FocusFilter, "Show only the Files whose names match", "Filter Files", R::ListPaneExists},
    {Command::FindInArchive, "Find Files by name in every Folder of the Archive", "Find in Archive...",
     R::ArchiveNotEmpty},
    {Command::ViewPreviewPane, "Show or hide the preview of the selected File", "Preview Pane",
     R::ListPaneExists},
    {Command::EditFile, "Edit the selected File in another program and take the changes back",
     "Edit in Another Program", R::ListFocusedSelected},
    {Command::CompareWith, "Compare the saved Archive with another one", "Compare With...",
     R::ArchiveNotEmpty},
};

using K = MenuEntryKind;

// The text after a tab is only shown. Ctrl+N, Ctrl+O, Ctrl+S and F12 work through their rows in
// kAccelerators, so changing one of them means changing both tables.
constexpr MenuEntry kFileMenu[] = {
    {K::Command, Command::FileNew, "&New\tCtrl+N"},
    {K::Command, Command::FileOpen, "&Open...\tCtrl+O"},
    {K::Command, Command::FileSave, "&Save\tCtrl+S"},
    {K::Command, Command::FileSaveAs, "Save &As...\tF12"},
    {K::Separator, 0, nullptr},
    {K::RecentFileList, Command::FirstRecentFile, "Recent File"},
    {K::Separator, 0, nullptr},
    {K::Command, Command::AppExit, "E&xit\tAlt+F4"},
    {K::Separator, 0, nullptr},
    {K::Command, Command::CompareWith, "&Compare With..."},
};

// The Undo and Redo texts here are the ones for an empty history. GetVariableMenuText builds the
// same strings when no step is named, so the two places must be kept alike.
constexpr MenuEntry kEditMenu[] = {
    {K::Command, Command::InsertFolder, "Insert Folder"},
    {K::Command, Command::RenameFolder, "Rename Folder"},
    {K::Command, Command::Move, "Move Folder..."},
    {K::Command, Command::DeleteFolder, "Delete Folder"},
    {K::Separator, 0, nullptr},
    {K::Command, Command::RenameFile, "Rename File"},
    {K::Command, Command::DeleteFiles, "Delete File(s)"},
    {K::Command, Command::SelectAllFiles, "Select All Files\tCtrl+A"},
    {K::Separator, 0, nullptr},
    {K::Command, Command::Settings, "Settings...\tF8"},
    {K::Separator, 0, nullptr},
    {K::Command, Command::Undo, "&Undo\tCtrl+Z"},
    {K::Command, Command::Redo, "&Redo\tCtrl+Y"},
    {K::Separator, 0, nullptr},
    {K::Command, Command::FocusFilter, "&Filter Files\tCtrl+F"},
    {K::Command, Command::FindInArchive, "Find in Arc&hive...\tCtrl+Shift+F"},
    {K::Command, Command::EditFile, "Edit in Another Program"},
};

// The marks beside these items come from GetCommandCheck by id: check marks for the two bars and
// the preview pane, radio marks for the four styles. They do not depend on the order of the
// entries.
constexpr MenuEntry kViewMenu[] = {
    {K::Command, Command::ViewToolbar, "&Toolbar"},
    {K::Command, Command::ViewStatusBar, "&Status Bar"},
    {K::Separator, 0, nullptr},
    {K::Command, Command::ViewLargeIcons, "Large Icons"},
    {K::Command, Command::ViewSmallIcons, "Small Icons"},
    {K::Command, Command::ViewList, "List"},
    {K::Command, Command::ViewDetails, "Details"},
    {K::Separator, 0, nullptr},
    {K::Command, Command::ViewFile, "Selected File..."},
    {K::Separator, 0, nullptr},
    {K::Command, Command::ViewPreviewPane, "&Preview Pane"},
};

// The sub-menu is written flat, so Submenu and SubmenuEnd must stay paired. Without the end entry,
// the separator and About would fall into Websites.
constexpr MenuEntry kHelpMenu[] = {
    {K::Command, Command::TipOfTheDay, "Ti&p of the Day..."},
    {K::Submenu, 0, "&Websites"},
    {K::Command, Command::WebsiteMaker, nullptr},
    {K::Command, Command::WebsiteAuthor, nullptr},
    {K::Command, Command::WebsiteDeveloper, nullptr},
    {K::Command, Command::WebsitePublisher, nullptr},
    {K::SubmenuEnd, 0, nullptr},
    {K::Separator, 0, nullptr},
    {K::Command, Command::AppAbout, "&About Tolvane..."},
};

// Each span refers to one of the arrays above without copying it, which a constant can do because
// those arrays have static storage. The length comes from the array type, so a new entry needs no
// count updated.
constexpr Menu kMainMenus[] = {
    {"&File", kFileMenu},
    {"&Edit", kEditMenu},
    {"&View", kViewMenu},
    {"&Help", kHelpMenu},
};

// F2 is shown both here and in the file menu, but the key is bound to RenameInPane, and
// GetRenameCommandForPane picks the folder or the file command from the active pane.
constexpr MenuEntry kFolderContextMenu[] = {
    {K::Command, Command::InsertFolder, "Insert Folder\tIns"},
    {K::Command, Command::RenameFolder, "Rename Folder\tF2"},
    {K::Command, Command::DeleteFolder, "Delete Folder\tDel"},
    {K::Separator, 0, nullptr},
    {K::Command, Command::Move, "Move Folder..."},
};

constexpr MenuEntry kFileContextMenu[] = {
    {K::Command, Command::ViewFile, "View File...\tEnter", true},
    {K::Command, Command::RenameFile, "Rename File\tF2"},
    {K::Command, Command::DeleteFiles, "Delete File(s)\tDel"},
    {K::Separator, 0, nullptr},
    {K::Command, Command::SelectAllFiles, "Select All Files\tCtrl+A"},
    {K::Separator, 0, nullptr},
    {K::Command, Command::EditFile, "Edit in Another Program"},
};

// A separator's 0 is no command id and FindCommand returns null for it, so code walking the
// buttons has to test for 0 before it reads a tooltip.
constexpr int kToolbarButtons[] = {
    Command::FileNew,
    Command::FileOpen,
    Command::FileSave,
    0,
    Command::InsertFolder,
    Command::RenameFolder,
    Command::Move,
    Command::DeleteFolder,
    0,
    Command::RenameFile,
    Command::DeleteFiles,
    0,
    Command::Import,
    Command::Export,
    Command::Settings,
    0,
    Command::ViewLargeIcons,
    Command::ViewSmallIcons,
    Command::ViewList,
    Command::ViewDetails,
    0,
    Command::AppAbout,
    0,
    Command::Undo,
    Command::Redo,
};

// Several keys may lead to one command, as Ctrl+Y and Ctrl+Shift+Z do for Redo. Ctrl+Z belongs to
// Command::Undo, while Alt+Backspace goes to EditUndo, whose rule is Never, as are those of copy,
// cut and paste.
constexpr Accelerator kAccelerators[] = {
    {"Ctrl+A", Command::SelectAllFiles},
    {"F2", Command::RenameInPane},
    {"F8", Command::Settings},
    {"F12", Command::FileSaveAs},
    {"Ctrl+N", Command::FileNew},
    {"Ctrl+O", Command::FileOpen},
    {"Ctrl+S", Command::FileSave},
    {"F6", Command::NextPane},
    {"Shift+F6", Command::PreviousPane},
    {"Ctrl+C", Command::EditCopy},
    {"Ctrl+Ins", Command::EditCopy},
    {"Ctrl+V", Command::EditPaste},
    {"Shift+Ins", Command::EditPaste},
    {"Ctrl+X", Command::EditCut},
    {"Shift+Del", Command::EditCut},
    {"Ctrl+Z", Command::Undo},
    {"Alt+Backspace", Command::EditUndo},
    {"Ctrl+Y", Command::Redo},
    {"Ctrl+Shift+Z", Command::Redo},
    {"Ctrl+F", Command::FocusFilter},
    {"Ctrl+Shift+F", Command::FindInArchive},
};

// Decides a rule from the snapshot alone. Rules about the tree or the list test that the pane
// exists first, so selection values left in the snapshot for an absent pane enable nothing. The
// switch has no default, which lets a compiler warn when a new rule has no case here.
bool IsRuleMet(const CommandInfo& info, const CommandState& state) {
    switch (info.rule) {
        case R::Always:
            return true;
        case R::Never:
            return false;
        case R::TreeFolderSelected:
            // A path-only node counts like a folder record. Root and None do not, which keeps
            // [Root] from being renamed or deleted through these commands.
            return state.hasTreePane && (state.treeSelection == TreeSelection::Folder ||
                                         state.treeSelection == TreeSelection::PathOnly);
        case R::ListFocusedSelected:
            return state.hasListPane && state.listHasFocusedSelected;
        case R::ListAnySelected:
            return state.hasListPane && state.listSelectedCount > 0;
        case R::ActiveListNotEmpty:
            // The list must be active, not merely present: with the tree active, Ctrl+A leaves the
            // files unselected even when the list holds items.
            return state.hasListPane && state.activePane == ActivePane::List && state.listItemCount > 0;
        case R::ArchiveNotEmpty:
            return state.hasDocument && !state.archiveEmpty;
        case R::AnyPaneActive:
            return state.activePane != ActivePane::None;
        case R::ListPaneExists:
            return state.hasListPane;
        case R::RecentFileSlot:
            // The id's distance from the first slot is its zero-based index. With three recent
            // files, FirstRecentFile + 2 gives 2 < 3 and is enabled, while FirstRecentFile + 3
            // gives 3 < 3 and is not.
            return info.id - Command::FirstRecentFile < state.recentFileCount;
        case R::CanUndo:
            // The name doubles as the flag, so a step must have a non-empty name to be undoable
            // from the window.
            return !state.undoName.empty();
        case R::CanRedo:
            return !state.redoName.empty();
    }
    return false;
}

}  // namespace

// The returned pointer refers to the constant table, so it stays valid for the whole run and the
// caller must not free it.
const CommandInfo* FindCommand(int id) {
    for (const CommandInfo& info : kCommands) {
        if (info.id == id) return &info;
    }
    return nullptr;
}

bool IsCommandEnabled(int id, const CommandState& state) {
    const CommandInfo* info = FindCommand(id);
    return info && IsRuleMet(*info, state);
}

// Looks only at the state a command displays, not at its rule, so a mark says nothing about
// whether the command is enabled.
CommandCheck GetCommandCheck(int id, const CommandState& state) {
    if (id == Command::ViewToolbar)
        return state.toolbarVisible ? CommandCheck::Checked : CommandCheck::Unchecked;
    if (id == Command::ViewStatusBar)
        return state.statusBarVisible ? CommandCheck::Checked : CommandCheck::Unchecked;
    if (id == Command::ViewPreviewPane)
        return state.previewPaneVisible ? CommandCheck::Checked : CommandCheck::Unchecked;
    int style = GetViewStyleForCommand(id);
    // A negative style means the command is not one of the view styles. Without a list pane the
    // four styles get no mark either, since there is no current style to show. With listViewStyle
    // 1, the command whose style is 1 gets RadioOn and the other three RadioOff.
    if (style < 0 || !state.hasListPane) return CommandCheck::None;
    return style == state.listViewStyle ? CommandCheck::RadioOn : CommandCheck::RadioOff;
}

namespace {
// "Undo" or "Redo" followed by the step's name, when there is one.
std::optional<std::string> GetUndoRedoLabel(int id, const CommandState& state) {
    if (id != Command::Undo && id != Command::Redo) return std::nullopt;
    const std::string& name = id == Command::Undo ? state.undoName : state.redoName;
    std::string label = id == Command::Undo ? "Undo" : "Redo";
    // A step named "Delete 3 Files" gives "Undo Delete 3 Files"; an empty name leaves the bare
    // word without a trailing space.
    if (!name.empty()) label += " " + name;
    return label;
}
}  // namespace

// No value tells the caller to keep the fixed text from the menu table. The shortcuts are written
// here again, so rebinding Undo or Redo means changing kAccelerators, kEditMenu and this line.
std::optional<std::string> GetVariableMenuText(int id, const CommandState& state) {
    std::optional<std::string> label = GetUndoRedoLabel(id, state);
    if (!label) return std::nullopt;
    return "&" + *label + (id == Command::Undo ? "\tCtrl+Z" : "\tCtrl+Y");
}

std::optional<std::string> GetVariableTooltip(int id, const CommandState& state) {
    return GetUndoRedoLabel(id, state);
}

// Chooses by pane only and does not look at the selection. The command it returns still has its
// own rule, so F2 with nothing selected yields an id that is then found disabled.
int GetRenameCommandForPane(const CommandState& state) {
    switch (state.activePane) {
        case ActivePane::Tree:
            return state.hasTreePane ? Command::RenameFolder : 0;
        case ActivePane::List:
            // While a label is being edited in the list, F2 yields 0, so it does not start a
            // second rename on top of the open one.
            return state.hasListPane && !state.listLabelEditOpen ? Command::RenameFile : 0;
        case ActivePane::None:
            return 0;
    }
    return 0;
}

// These spans view the constant tables directly, so callers may keep them for the whole run.
std::span<const Menu> GetMainMenus() { return kMainMenus; }
std::span<const MenuEntry> GetFolderContextMenu() { return kFolderContextMenu; }
std::span<const MenuEntry> GetFileContextMenu() { return kFileContextMenu; }
std::span<const int> GetToolbarButtons() { return kToolbarButtons; }
std::span<const Accelerator> GetAccelerators() { return kAccelerators; }
