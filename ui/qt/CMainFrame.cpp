/*
 * Runs the main window: it builds the menus, toolbar, status bar and shortcuts, and joins them to
 * a document's tree and list panes. User commands meet in Dispatch, which rereads the code page,
 * runs the handler registered in SetHandlers and refreshes the actions from a CommandState
 * snapshot. The constructor makes a frame without panes; AttachDocument adds them and restores the
 * layout, and InitialUpdateViews then fills them. After undo, redo or an import the tree pane is
 * rebuilt first and refills the list through its selection. The stored layout is written when a
 * close is accepted.
 */
#include "ui/qt/CMainFrame.h"

#include "archive/TempDirectory.h"
#include "document/CTolvaneDoc.h"
#include "document/DocumentCommands.h"
#include "document/NameCodec.h"
#include "document/Prompter.h"
#include "document/SettingsKeys.h"
#include "document/qt/ApplicationWaitCursor.h"
#include "document/qt/CProgressDialog.h"
#include "transfer/ExportEngine.h"
#include "transfer/ImportEngine.h"
#include "transfer/qt/CExportDialog.h"
#include "transfer/qt/CImportDialog.h"
#include "transfer/qt/DiskPicker.h"
#include "ui/CommandIds.h"
#include "ui/DesktopTransfer.h"
#include "ui/EditedCopies.h"
#include "ui/FileViewer.h"
#include "ui/MainFrameHost.h"
#include "ui/StatusTexts.h"
#include "ui/ViewStyle.h"
#include "ui/WindowLayout.h"
#include "ui/qt/CLeftView.h"
#include "ui/qt/CTolvaneView.h"
#include "ui/qt/FindDialog.h"
#include "ui/qt/Icons.h"
#include "ui/qt/OwnDrag.h"
#include "ui/qt/PreviewPane.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

namespace {

// Width of the tree pane until a stored layout says otherwise; the list gets the rest.
constexpr int kTreeIdealWidth = 200;
constexpr int kTreeMinimumWidth = 50;
// Thickness of the toolbar: its height when horizontal, its width when docked at a side.
constexpr int kToolBarHeight = 30;

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// Climbs from the widget through its parents, so the pane itself and whatever is nested in it
// count as inside. A null widget gives false.
bool IsInside(const QWidget* widget, const QWidget* pane) {
    for (; widget; widget = widget->parentWidget()) {
        if (widget == pane) return true;
    }
    return false;
}

}  // namespace

CMainFrame::CMainFrame(Services services, QWidget* parent)
    : QMainWindow(parent),
      m_settings(services.settings),
      m_prompter(services.prompter),
      m_application(services.application),
      m_codec(services.codec),
      m_opener(services.opener),
      m_dispatcher([this] { return GetCommandState(); }),
      m_poster(this, [this](int id) { Dispatch(id); }) {
    setObjectName(QStringLiteral("CMainFrame"));
    setWindowIcon(Icons::GetProgramIcon());
    setMinimumSize(400, 300);
    setAcceptDrops(true);
    // The menus must come before the toolbar, which reuses their actions. The handlers refer to
    // panes and document commands that do not exist yet, so they test for them when they run.
    BuildMenus();
    BuildToolBar();
    BuildStatusBar();
    BuildAccelerators();
    SetHandlers();

    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Focus moving to neither pane, or to nothing at all, leaves m_activePane alone. A command
        // chosen from a menu or toolbar thus still knows which pane was in use.
        if (m_leftPane && IsInside(now, m_leftPane)) {
            m_activePane = ActivePane::Tree;
        } else if (m_rightPane && IsInside(now, m_rightPane)) {
            m_activePane = ActivePane::List;
        }
    });
    // Menus refresh as they open; the toolbar follows on a short timer and after each command.
    m_refreshTimer = new QTimer(this);
    // Selection changes in the panes do not refresh the actions directly here, so the toolbar can
    // lag behind them by about a fifth of a second.
    m_refreshTimer->setInterval(200);
    connect(m_refreshTimer, &QTimer::timeout, this, &CMainFrame::RefreshCommandStates);
    m_refreshTimer->start();
    UpdateTitle();
}

CMainFrame::~CMainFrame() {
    // Focus moves while the windows go (the find window's too); this is no longer a frame then.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    delete m_findDialog;
    m_findDialog = nullptr;
    EndEditedCopies();
    // The document holds a pointer to the watch as one of its views, so it is taken off the list
    // before the frame's members are destroyed.
    if (m_document && m_archiveWatch) m_document->RemoveView(m_archiveWatch.get());
    // The document may outlive this window: its handlers must not call into it.
    if (m_document) {
        m_document->SetBeforeCloseHandler(nullptr);
        m_document->SetSaveHandlers(nullptr, nullptr);
    }
    // The views detach from the document before it goes.
    delete m_splitter;
    // The panes live inside the splitter and went with it. The pointers are cleared so that the
    // null tests elsewhere hold for calls during the rest of the destruction.
    m_splitter = nullptr;
    m_leftPane = nullptr;
    m_rightPane = nullptr;
}

// Gives the frame its document and panes; until then RunDocumentCommand and the pane handlers do
// nothing. The document is kept by address and not owned. The panes are still unfilled on return:
// InitialUpdateViews does that.
void CMainFrame::AttachDocument(CTolvaneDoc& document) {
    m_document = &document;
    m_commands = std::make_unique<DocumentCommands>(document, *this);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("59648"));
    // Neither pane can be dragged shut, so the tree keeps at least its minimum width.
    m_splitter->setChildrenCollapsible(false);
    m_leftPane = new CLeftView(document, m_poster, m_prompter, m_settings, m_codec, m_splitter);
    m_rightPane = new CTolvaneView(
        document, m_poster, [this](int id) { Dispatch(id); }, m_prompter, m_settings, m_codec, m_splitter);
    m_leftPane->setMinimumWidth(kTreeMinimumWidth);
    m_leftPane->SetContextMenu(m_folderMenu);
    m_rightPane->SetContextMenu(m_fileMenu);
    m_splitter->addWidget(m_leftPane);
    m_splitter->addWidget(BuildListArea());
    // When the window is resized, the list area takes the change in width and the tree keeps its
    // own.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // An 800 pixel window asks for 200 and 600. At 250 the remainder would be 50, so the list asks
    // for 100 and the splitter shares out what there is.
    m_splitter->setSizes({kTreeIdealWidth, qMax(100, width() - kTreeIdealWidth)});
    setCentralWidget(m_splitter);
    // Set directly as well as through the focus, since focusChanged may not come while the window
    // is not yet shown or active.
    m_activePane = ActivePane::Tree;
    m_leftPane->setFocus();
    // Needs the splitter and the list's header: run earlier, it would skip the tree width, the
    // columns and the sort order.
    RestoreWindowLayout();
    m_poster.PostCommand(Command::StatusRefresh);
}

// To be called once after AttachDocument, when the archive is ready to be shown. It also brings
// the title and actions up to date, which do not depend on the panes.
void CMainFrame::InitialUpdateViews() {
    if (m_leftPane) m_leftPane->OnInitialUpdate();
    if (m_rightPane) m_rightPane->OnInitialUpdate();
    UpdateTitle();
    RefreshCommandStates();
}

// The common way in for menus, toolbar, shortcuts and posted commands. The code page is checked
// before the handler, so the command works with the names' present encoding, and the actions are
// refreshed whether or not the command ran.
bool CMainFrame::Dispatch(int commandId) {
    RefreshNameCodec();
    const bool ran = m_dispatcher.Dispatch(commandId);
    RefreshCommandStates();
    return ran;
}

void CMainFrame::RefreshNameCodec() {
    const std::string codePage = Settings::CodePage.Read(m_settings);
    // This runs before each dispatched command, so an unchanged code page returns early and costs
    // no repaint.
    if (codePage == m_codec.GetCodePage()) return;
    // Assigned into the existing object because the tree pane holds a reference to it and so sees
    // the new code page. The document is handed the codec separately.
    m_codec = NameCodec(codePage);
    if (m_document) m_document->SetNameCodec(m_codec);
    // Names on screen are converted when they are painted; show them in the new code page.
    if (m_leftPane) m_leftPane->viewport()->update();
    if (m_rightPane) m_rightPane->GetCurrentItemView()->viewport()->update();
}

void CMainFrame::UpdateTitle() {
    // A frame without a document and a document with an empty title both show as "Untitled".
    const std::string title = m_document ? m_document->GetTitle() : std::string();
    setWindowTitle(
        QStringLiteral("Tolvane - %1").arg(QString::fromStdString(title.empty() ? "Untitled" : title)));
}

// Gathers in one snapshot what the dispatcher needs to enable and check commands. It is taken anew
// at each request, so nothing has to be kept in step. Without a document the archive counts as
// empty, and without a list pane the list fields keep their defaults.
CommandState CMainFrame::GetCommandState() const {
    CommandState state;
    state.hasDocument = m_document != nullptr;
    state.archiveEmpty = !m_document || m_document->archive.IsEmpty();
    state.hasTreePane = m_leftPane != nullptr;
    state.hasListPane = m_rightPane != nullptr;
    state.activePane = m_activePane;
    state.treeSelection = m_leftPane ? m_leftPane->GetTreeSelection() : TreeSelection::None;
    if (m_rightPane) {
        state.listItemCount = m_rightPane->GetItemCount();
        state.listSelectedCount = m_rightPane->GetSelectedCount();
        state.listHasFocusedSelected = m_rightPane->HasFocusedSelectedItem();
        state.listLabelEditOpen = m_rightPane->IsLabelEditOpen();
        state.listViewStyle = m_rightPane->GetViewStyle();
    }
    // isHidden reports the bar's own setting. isVisible would be false for a bar that is switched
    // on as long as the window itself is not shown.
    state.toolbarVisible = m_toolbar && !m_toolbar->isHidden();
    state.statusBarVisible = !statusBar()->isHidden();
    state.previewPaneVisible = m_preview && !m_preview->isHidden();
    state.recentFileCount = m_application.GetRecentFileCount();
    if (m_document) {
        state.undoName = m_document->history.GetUndoName();
        state.redoName = m_document->history.GetRedoName();
    }
    return state;
}

// One command can have several actions, for instance in a main menu and a context menu. m_actions
// holds an entry for each, so they are enabled and checked alike.
void CMainFrame::RefreshCommandStates() {
    for (const auto& [id, action] : m_actions) {
        action->setEnabled(m_dispatcher.IsEnabled(id));
        // setChecked does not emit triggered, the signal that leads to Dispatch, so refreshing a
        // check mark cannot run its command. A command without a check state is left alone.
        switch (m_dispatcher.GetCheck(id)) {
            case CommandCheck::Checked:
            case CommandCheck::RadioOn:
                action->setChecked(true);
                break;
            case CommandCheck::Unchecked:
            case CommandCheck::RadioOff:
                action->setChecked(false);
                break;
            case CommandCheck::None:
                break;
        }
    }
    RefreshVariableTexts();
}

void CMainFrame::RefreshVariableTexts() {
    const CommandState state = GetCommandState();
    for (int id : {Command::Undo, Command::Redo}) {
        // Undo and Redo carry the name of the step they would act on, taken from the state. No
        // value means that the present text or tooltip stays.
        const std::optional<std::string> text = GetVariableMenuText(id, state);
        const std::optional<std::string> tooltip = GetVariableTooltip(id, state);
        for (auto [it, end] = m_actions.equal_range(id); it != end; ++it) {
            if (text) it->second->setText(QString::fromStdString(*text));
            if (tooltip) it->second->setToolTip(QString::fromStdString(*tooltip));
        }
    }
}

// Pane 0 is the message pane and 1 to 3 are the counters. A number outside the array, or a pane
// not built yet, gives a null string.
QString CMainFrame::GetStatusPaneText(int pane) const {
    return pane >= 0 && pane < int(m_panes.size()) && m_panes[std::size_t(pane)]
               ? m_panes[std::size_t(pane)]->text()
               : QString();
}

// Finds the action registered for a main menu or the recent file list. Top-level entries of the
// context menus have actions of their own that are not returned here.
QAction* CMainFrame::GetMenuAction(int commandId) const {
    auto it = m_menuActions.find(commandId);
    return it == m_menuActions.end() ? nullptr : it->second;
}

QAction* CMainFrame::GetToolBarAction(int commandId) const {
    for (QAction* action : m_toolbar->actions()) {
        if (!action->isSeparator() && action->objectName() == QString::number(commandId)) return action;
    }
    return nullptr;
}

// Makes an action owned by the frame and enters it in m_actions, so RefreshCommandStates covers it
// from then on. Its object name is the command id in decimal, which GetToolBarAction and
// FillRecentFileEntries read back. Whoever deletes such an action early must take it out of
// m_actions first.
QAction* CMainFrame::MakeAction(int commandId, const QString& text) {
    auto* action = new QAction(text, this);
    action->setObjectName(QString::number(commandId));
    if (const CommandInfo* info = FindCommand(commandId)) {
        action->setStatusTip(Text(info->prompt));
        // With an empty tooltip in the table, Qt falls back to one made from the action's text.
        if (*info->tooltip) action->setToolTip(Text(info->tooltip));
    }
    // Checkable are the view styles, for which the lookup gives zero or more, and the three
    // commands that show or hide a bar or pane.
    action->setCheckable(GetViewStyleForCommand(commandId) >= 0 || commandId == Command::ViewToolbar ||
                         commandId == Command::ViewStatusBar || commandId == Command::ViewPreviewPane);
    // Keys reach commands through the accelerator table alone; the text after "\t" only shows them.
    action->setShortcutContext(Qt::WidgetShortcut);
    connect(action, &QAction::triggered, this, [this, commandId] { Dispatch(commandId); });
    m_actions.emplace(commandId, action);
    return action;
}

void CMainFrame::BuildMenus() {
    for (const Menu& menu : GetMainMenus()) {
        QMenu* qmenu = menuBar()->addMenu(Text(menu.title));
        // Each menu has its own entry list, so the position starts again at zero.
        std::size_t at = 0;
        FillMenu(qmenu, menu.entries, at);
        connect(qmenu, &QMenu::aboutToShow, this, &CMainFrame::RefreshCommandStates);
    }
    // The view styles show as a radio group.
    auto* styles = new QActionGroup(this);
    for (int id :
         {Command::ViewLargeIcons, Command::ViewSmallIcons, Command::ViewList, Command::ViewDetails}) {
        // An action group is exclusive by default, so checking one style unchecks the others. The
        // styles are looked up after the main menus are filled, because GetMenuAction finds
        // nothing before that.
        if (QAction* action = GetMenuAction(id)) styles->addAction(action);
    }

    m_folderMenu = new QMenu(Text("Folders"), this);
    std::size_t at = 0;
    FillMenu(m_folderMenu, ::GetFolderContextMenu(), at);
    m_fileMenu = new QMenu(Text("Files"), this);
    at = 0;
    FillMenu(m_fileMenu, ::GetFileContextMenu(), at);
    for (QMenu* menu : {m_folderMenu, m_fileMenu}) {
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::RefreshCommandStates);
    }
}

// Turns a flat entry list into nested menus. The position is shared by reference, so the outer
// call goes on where the nested one stopped. With A, Submenu, B, SubmenuEnd, C the nested call
// starts at index 2, adds B, and returns with the position at 4; C then lands in the outer menu.
void CMainFrame::FillMenu(QMenu* menu, std::span<const MenuEntry> entries, std::size_t& at) {
    // Menus made by the menu bar have it as parent, and submenus have a menu. The two context
    // menus are children of the frame, so their direct entries are not registered in
    // m_menuActions.
    const bool isMainMenu = menu->parent() == menuBar() || qobject_cast<QMenu*>(menu->parent());
    while (at < entries.size()) {
        const MenuEntry& entry = entries[at++];
        switch (entry.kind) {
            case MenuEntryKind::Separator:
                menu->addSeparator();
                break;
            case MenuEntryKind::Submenu: {
                QMenu* sub = menu->addMenu(Text(entry.text));
                connect(sub, &QMenu::aboutToShow, this, &CMainFrame::RefreshCommandStates);
                FillMenu(sub, entries, at);
                break;
            }
            case MenuEntryKind::SubmenuEnd:
                return;
            case MenuEntryKind::RecentFileList:
                // Two hidden separators mark the place of the recent files. They stay in the menu
                // while the entries between them are replaced, and new entries go in before the
                // second one.
                m_recentMenu = menu;
                m_recentBegin = menu->addSeparator();
                m_recentBegin->setVisible(false);
                m_recentEnd = menu->addSeparator();
                m_recentEnd->setVisible(false);
                connect(menu, &QMenu::aboutToShow, this, &CMainFrame::FillRecentFileEntries);
                // Filled at once as well as on opening, so the actions can be found before the
                // menu has been shown.
                FillRecentFileEntries();
                break;
            case MenuEntryKind::Command: {
                // An entry without text takes its label from the application.
                const QString text =
                    entry.text ? Text(entry.text)
                               : QString::fromStdString(m_application.GetWebsiteMenuLabel(entry.commandId));
                QAction* action = MakeAction(entry.commandId, text);
                // The context menus' own actions carry the toolbar pictures as the main menus' do.
                action->setIcon(Icons::GetToolbarIcon(entry.commandId));
                menu->addAction(action);
                if (entry.isDefault) menu->setDefaultAction(action);
                // If a command appears twice, the first action stays the one that GetMenuAction
                // returns.
                if (isMainMenu && !m_menuActions.count(entry.commandId))
                    m_menuActions[entry.commandId] = action;
                break;
            }
        }
    }
}

// Rebuilds the recent file entries from the application's list. It runs while the menus are built,
// whenever the menu opens and after a file has been added. Without a recent file section it does
// nothing.
void CMainFrame::FillRecentFileEntries() {
    if (!m_recentMenu) return;
    for (QAction* action : m_recentActions) {
        // Entries are matched by pointer, not by id, so that another action under the same id
        // would stay. They must go before the delete, or the next refresh would use a dangling
        // pointer.
        for (auto it = m_actions.begin(); it != m_actions.end();) {
            it = it->second == action ? m_actions.erase(it) : std::next(it);
        }
        m_menuActions.erase(action->objectName().toInt());
        delete action;
    }
    m_recentActions.clear();
    const int shown = m_application.GetRecentFileCount();
    // The display names are made relative to the current directory, read anew at each rebuild
    // because it can change while the program runs.
    const std::filesystem::path here = QDir::currentPath().toStdString();
    if (shown == 0) {
        // An empty list shows its placeholder, disabled.
        QAction* placeholder = MakeAction(Command::FirstRecentFile, Text("Recent File"));
        m_recentMenu->insertAction(m_recentEnd, placeholder);
        m_recentActions.push_back(placeholder);
        m_menuActions[Command::FirstRecentFile] = placeholder;
    }
    // Slots count from zero and labels from one: slot 2 shows as "3" with that digit as its
    // mnemonic, and triggers FirstRecentFile + 2.
    for (int slot = 0; slot < shown; ++slot) {
        const QString label = QStringLiteral("&%1 %2").arg(slot + 1).arg(
            QString::fromStdString(m_application.GetRecentFileDisplayName(slot, here)));
        QAction* action = MakeAction(Command::FirstRecentFile + slot, label);
        m_recentMenu->insertAction(m_recentEnd, action);
        m_recentActions.push_back(action);
        m_menuActions[Command::FirstRecentFile + slot] = action;
    }
    // New actions start enabled; this gives them their true state, the placeholder included.
    RefreshCommandStates();
}

void CMainFrame::BuildToolBar() {
    m_toolbar = new QToolBar(Text("Toolbar"), this);
    // Each bar is named by the id of the View command that shows it; tests find the bars so.
    m_toolbar->setObjectName(QString::number(Command::ViewToolbar));
    m_toolbar->setIconSize(QSize(16, 16));
    m_toolbar->setMovable(true);
    m_toolbar->setFloatable(true);
    m_toolbar->setAllowedAreas(Qt::AllToolBarAreas);
    m_toolbar->setFixedHeight(kToolBarHeight);
    connect(m_toolbar, &QToolBar::orientationChanged, this, [this](Qt::Orientation orientation) {
        // A fixed height sets both the minimum and the maximum. Both limits are lifted first,
        // otherwise a bar moved to the side would keep its 30 pixel height as well as getting a 30
        // pixel width.
        m_toolbar->setMinimumSize(0, 0);
        m_toolbar->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        if (orientation == Qt::Horizontal) {
            m_toolbar->setFixedHeight(kToolBarHeight);
        } else {
            m_toolbar->setFixedWidth(kToolBarHeight);
        }
    });
    for (int id : GetToolbarButtons()) {
        // An id of zero in the button table stands for a separator.
        if (id == 0) {
            m_toolbar->addSeparator();
            continue;
        }
        // Sharing the main menu's action gives button and menu entry one state. A command with no
        // menu entry gets its own action, labelled with its tooltip, or with nothing if the
        // command is unknown.
        QAction* action = GetMenuAction(id);
        if (!action) action = MakeAction(id, Text(FindCommand(id) ? FindCommand(id)->tooltip : ""));
        action->setIcon(Icons::GetToolbarIcon(id));
        m_toolbar->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, m_toolbar);
}

void CMainFrame::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QString::number(Command::ViewStatusBar));
    m_panes[0] = new QLabel(Text(kIdleStatusText), bar);
    m_panes[0]->setObjectName(QStringLiteral("pane0"));
    // The stretch factor gives the message pane the width left over by the counters. The counters
    // are permanent widgets, so a temporary message does not cover them.
    bar->addWidget(m_panes[0], 1);
    const char* templates[] = {kFilesIndicatorTemplate, kFoldersIndicatorTemplate, kBytesIndicatorTemplate};
    const int ids[] = {StatusIndicator::Files, StatusIndicator::Folders, StatusIndicator::Bytes};
    for (int i = 0; i < 3; ++i) {
        auto* pane = new QLabel(Text(templates[i]), bar);
        pane->setObjectName(QString::number(ids[i]));
        pane->setAlignment(Qt::AlignCenter);
        // Each pane is as wide as its template text.
        pane->setFixedWidth(QFontMetrics(pane->font()).horizontalAdvance(pane->text()) + 12);
        pane->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        bar->addPermanentWidget(pane);
        // Files, folders and bytes take places 1, 2 and 3; OnStatusRefresh writes to them by these
        // numbers.
        m_panes[std::size_t(i) + 1] = pane;
    }
}

void CMainFrame::BuildAccelerators() {
    for (const Accelerator& accelerator : GetAccelerators()) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(accelerator.keys)), this);
        // The key works wherever the focus is inside this window, but not in another top-level
        // window.
        shortcut->setContext(Qt::WindowShortcut);
        const int id = accelerator.commandId;
        connect(shortcut, &QShortcut::activated, this, [this, id] { Dispatch(id); });
    }
}

// Wraps the file commands: nothing happens before a document is attached, and the title is renewed
// afterwards because the command may have changed the document's name.
void CMainFrame::RunDocumentCommand(const std::function<void()>& command) {
    if (!m_commands) return;
    command();
    UpdateTitle();
}

void CMainFrame::ActivatePane(ActivePane pane) {
    // The list pane has different item views for its styles, so the focus goes to the one in use.
    // If the wanted pane does not exist, both focus and active pane stay as they were.
    QWidget* target = pane == ActivePane::Tree   ? static_cast<QWidget*>(m_leftPane)
                      : pane == ActivePane::List ? (m_rightPane ? m_rightPane->GetCurrentItemView() : nullptr)
                                                 : nullptr;
    if (!target) return;
    target->setFocus(Qt::OtherFocusReason);
    m_activePane = pane;
}

// Registers what each command does. The handlers capture the frame and look up its members when
// they run, so registering them before a document is attached is allowed.
void CMainFrame::SetHandlers() {
    CommandDispatcher& d = m_dispatcher;
    d.SetHandler(Command::FileNew, [this] { RunDocumentCommand([this] { m_commands->FileNew(); }); });
    d.SetHandler(Command::FileOpen, [this] { RunDocumentCommand([this] { m_commands->FileOpen(); }); });
    d.SetHandler(Command::FileSave, [this] { RunDocumentCommand([this] { m_commands->FileSave(); }); });
    d.SetHandler(Command::FileSaveAs, [this] { RunDocumentCommand([this] { m_commands->FileSaveAs(); }); });
    d.SetHandler(Command::AppExit, [this] { close(); });
    d.SetHandler(Command::NextPane, [this] {
        // With two panes, next and previous both switch to the other one. They differ only when
        // neither is active: next then goes to the tree, previous to the list.
        ActivatePane(m_activePane == ActivePane::Tree ? ActivePane::List : ActivePane::Tree);
    });
    d.SetHandler(Command::PreviousPane, [this] {
        ActivatePane(m_activePane == ActivePane::List ? ActivePane::Tree : ActivePane::List);
    });
    d.SetHandler(Command::ViewToolbar, [this] { m_toolbar->setVisible(m_toolbar->isHidden()); });
    d.SetHandler(Command::ViewStatusBar, [this] { statusBar()->setVisible(statusBar()->isHidden()); });

    // The folder and file commands make their pane the active one first.
    auto inTree = [this](void (*operation)(CLeftView&)) {
        // The operation is a plain function pointer copied into the handler, so the handler stays
        // valid after SetHandlers returns. It is given the pane that exists at the time of the
        // command.
        return [this, operation] {
            if (!m_leftPane) return;
            ActivatePane(ActivePane::Tree);
            operation(*m_leftPane);
        };
    };
    auto inList = [this](void (*operation)(CTolvaneView&)) {
        return [this, operation] {
            if (!m_rightPane) return;
            ActivatePane(ActivePane::List);
            operation(*m_rightPane);
        };
    };
    d.SetHandler(Command::InsertFolder, inTree([](CLeftView& tree) { tree.InsertNewFolder(); }));
    d.SetHandler(Command::RenameFolder, inTree([](CLeftView& tree) { tree.BeginRenameFolder(); }));
    d.SetHandler(Command::DeleteFolder, inTree([](CLeftView& tree) { tree.DeleteSelectedFolder(); }));
    d.SetHandler(Command::RenameFile, inList([](CTolvaneView& list) { list.BeginRenameFile(); }));
    d.SetHandler(Command::DeleteFiles, inList([](CTolvaneView& list) { list.DeleteSelectedFiles(); }));
    d.SetHandler(Command::SelectAllFiles, [this] {
        if (m_rightPane) m_rightPane->SelectAllFiles();
    });
    d.SetHandler(Command::RenameInPane, [this] {
        // Picks the rename command that suits the active pane and posts it; zero means that none
        // applies.
        if (const int id = GetRenameCommandForPane(GetCommandState())) m_poster.PostCommand(id);
    });
    d.SetHandler(Command::StatusRefresh, [this] { OnStatusRefresh(); });
    d.SetHandler(Command::ViewFile, [this] { OnViewFile(); });
    d.SetHandler(Command::Export, [this] { OnExport(); });
    // No paths means that the import was not started by a drop.
    d.SetHandler(Command::Import, [this] { OnImport(std::nullopt); });
    for (int id :
         {Command::ViewLargeIcons, Command::ViewSmallIcons, Command::ViewList, Command::ViewDetails}) {
        d.SetHandler(id, [this, id] { OnViewStyle(id); });
    }
    d.SetHandler(Command::Undo, [this] { OnUndoRedo(false); });
    d.SetHandler(Command::Redo, [this] { OnUndoRedo(true); });
    SetToolHandlers();
}

void CMainFrame::OnUndoRedo(bool redo) {
    if (!m_document) return;
    ScopedWaitCursor wait(ApplicationWaitCursor());
    EditHistory& history = m_document->history;
    // No outcome means that there was no step to show. The flag and the views are brought up to
    // date in either case.
    const std::optional<EditOutcome> outcome = redo ? history.Redo() : history.Undo();
    // Back where the file stands, nothing is left to save.
    m_document->SetModifiedFlag(!history.IsAtSavedState());
    // As after an import: the tree rebuilds, reselects its path and so refills the list.
    m_document->UpdateAllViews(m_rightPane, UpdateHint(nullptr));
    // Comes after the update, because the rebuilt tree would otherwise discard the selection made
    // here.
    if (outcome) ShowEditOutcome(*outcome);
    m_poster.PostCommand(Command::StatusRefresh);
}

// Brings what was undone or redone into view. Files take precedence over a folder, and an outcome
// with neither leaves the selection alone.
void CMainFrame::ShowEditOutcome(const EditOutcome& outcome) {
    if (!m_leftPane || !m_document) return;
    const PakArchive& archive = m_document->archive;
    auto folderPath = [&archive](const PakFolder* folder) {
        // A null folder or name becomes an empty path, the form in which GetSelectedPath reports
        // the root.
        const char* name = folder ? archive.GetFolderName(folder) : nullptr;
        return std::string(name ? name : "");
    };
    if (!outcome.files.empty()) {
        // The files of the first one's folder are shown and selected.
        const PakFolder* folder = outcome.files.front()->GetFolder();
        // The folder comes first: selecting it refills the list, and SelectFiles needs the files
        // to be there.
        m_leftPane->SelectPath(folderPath(folder));
        if (m_rightPane) m_rightPane->SelectFiles(outcome.files);
    } else if (outcome.folder) {
        m_leftPane->SelectPath(folderPath(outcome.folder));
    }
}

// Applies the stored layout piece by piece, leaving the present value wherever nothing was stored.
// Position and size come before the maximised state, so that leaving it later returns to the
// stored rectangle.
void CMainFrame::RestoreWindowLayout() {
    const WindowLayout layout = ReadWindowLayout(m_settings);
    if (layout.geometry) {
        std::vector<WindowRect> screens;
        QScreen* primary = QGuiApplication::primaryScreen();
        // The primary screen has to be first, since FitToScreens falls back on the first one when
        // the stored rectangle overlaps none. The loop below skips it so that it is not listed
        // twice.
        if (primary)
            screens.push_back({primary->availableGeometry().x(), primary->availableGeometry().y(),
                               primary->availableGeometry().width(), primary->availableGeometry().height()});
        for (QScreen* screen : QGuiApplication::screens()) {
            if (screen == primary) continue;
            const QRect area = screen->availableGeometry();
            screens.push_back({area.x(), area.y(), area.width(), area.height()});
        }
        // The frame's margins once the window system has given it one; before the first show
        // a title bar and thin borders as the style draws them stand in, so that a window at
        // the screen's edge is not pushed partly off it when the real frame arrives.
        const QRect inner = geometry();
        const QRect outer = frameGeometry();
        // Differences between the outer and inner rectangle. A window area starting at (104, 128)
        // in a frame starting at (100, 100) gives 4 on the left and 28 at the top.
        FrameMargins frame{inner.left() - outer.left(), inner.top() - outer.top(),
                           outer.right() - inner.right(), outer.bottom() - inner.bottom()};
        if (inner == outer) {
            const int border = 4;
            const int title = qMax(24, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this));
            frame = FrameMargins{border, title + border, border, border};
        }
        const WindowRect fitted =
            FitToScreens(*layout.geometry, screens, minimumWidth(), minimumHeight(), frame);
        // The size is the window's own; the position is its frame's, title bar included.
        resize(fitted.width, fitted.height);
        move(fitted.x, fitted.y);
    }
    if (layout.maximized) setWindowState(windowState() | Qt::WindowMaximized);
    if (m_splitter && layout.treeWidth > 0) {
        // Before the first layout the splitter may not have its real width, so the larger of the
        // two is used. With a total of 1000 and a stored width of 20, the tree gets 50 and the
        // list 950.
        const int total = qMax(m_splitter->width(), width());
        const int tree = qMax(kTreeMinimumWidth, layout.treeWidth);
        m_splitter->setSizes({tree, qMax(100, total - tree)});
    }
    if (m_rightPane) {
        QHeaderView* header = m_rightPane->GetDetailsView()->header();
        for (int column = 0; column < FileColumnCount; ++column) {
            const int width = layout.columnWidths[std::size_t(column)];
            // Zero stands for a column's own width, so the header's default is kept.
            if (width > 0) header->resizeSection(column, width);
        }
        if (layout.sortColumn >= 0) m_rightPane->SetSortOrder(layout.sortColumn, layout.sortDescending);
    }
}

void CMainFrame::SaveWindowLayout() {
    WindowLayout layout;
    // While maximised or full screen, the rectangle to remember is the one that the window returns
    // to.
    const QRect normal = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
    // Kept as the frame's position, so that the title bar goes back where it was.
    const QPoint frameOffset = geometry().topLeft() - frameGeometry().topLeft();
    // With the window area at (104, 128) and its frame at (100, 100) the offset is (4, 28), so a
    // normal position of (54, 78) is stored as (50, 50). An empty rectangle is not stored, which
    // leaves the geometry unset.
    if (normal.width() > 0 && normal.height() > 0)
        layout.geometry = WindowRect{normal.x() - frameOffset.x(), normal.y() - frameOffset.y(),
                                     normal.width(), normal.height()};
    layout.maximized = isMaximized();
    if (m_splitter && m_splitter->sizes().size() == 2) layout.treeWidth = m_splitter->sizes().front();
    if (m_rightPane) {
        const QHeaderView* header = m_rightPane->GetDetailsView()->header();
        // Bounded by both the array and the header, so a header with fewer columns leaves the rest
        // at zero, meaning their own width.
        for (int column = 0; column < FileColumnCount && column < header->count(); ++column)
            layout.columnWidths[std::size_t(column)] = header->sectionSize(column);
        layout.sortColumn = m_rightPane->GetList().GetSortColumn();
        layout.sortDescending = m_rightPane->GetList().IsSortDescending();
    }
    WriteWindowLayout(m_settings, layout);
}

void CMainFrame::OnStatusRefresh() {
    ScopedWaitCursor wait(ApplicationWaitCursor());
    // Without a document the summary is computed from a null archive, so the panes still get their
    // texts.
    const StatusSummary summary = ComputeStatusSummary(m_document ? &m_document->archive : nullptr);
    m_panes[1]->setText(QString::fromStdString(summary.FilesText()));
    m_panes[2]->setText(QString::fromStdString(summary.FoldersText()));
    m_panes[3]->setText(QString::fromStdString(summary.BytesText()));
}

void CMainFrame::OnViewFile() {
    if (!m_document || !m_rightPane) return;
    ScopedWaitCursor wait(ApplicationWaitCursor());
    const PakFile* file = m_rightPane->GetList().GetFocusedSelectedFile();
    ViewArchiveFile(&m_document->archive, file, GetTempDirectory(), m_codec, m_opener, m_prompter);
}

void CMainFrame::OnViewStyle(int commandId) {
    if (!m_rightPane) return;
    const int style = ApplyViewStyleCommand(commandId, m_settings);
    // A negative result means that the command stands for no style, and the list stays as it is.
    if (style >= 0) m_rightPane->SetViewStyle(style);
}

void CMainFrame::OnExport() {
    if (!m_document) return;
    // The state of the panes is copied before the export starts: the current folder, the selected
    // path, and for each list row its file and whether it is selected. The scope can then be
    // worked out without asking the widgets again.
    ExportPanes panes;
    panes.currentFolder = m_document->currentFolder;
    panes.selectedPath = m_leftPane ? m_leftPane->GetSelectedPath() : std::string();
    panes.hasFileList = m_rightPane != nullptr;
    if (m_rightPane) {
        const FileList& list = m_rightPane->GetList();
        panes.listItems.reserve(list.GetCount());
        for (std::size_t row = 0; row < list.GetCount(); ++row) {
            panes.listItems.push_back({list.GetFile(row), list.IsSelected(row)});
        }
    }
    CProgressDialog progress(this);
    DesktopTransferDecisions decisions(m_prompter);
    ExportEngine engine(m_document->archive, progress, decisions, m_codec);
    ::OnExport(engine, m_prompter, panes, [this](int presetScope) -> std::optional<ExportDialogResult> {
        // The dialog is made when the export asks for it, with the scope that the export suggests.
        // Cancelling returns no value; otherwise the choices are read from the model while the
        // dialog still exists.
        CExportDialog dialog(m_settings, this);
        dialog.GetModel().m_nScope = presetScope;
        if (prepareExportDialog) prepareExportDialog(dialog);
        if (dialog.DoModal() != QDialog::Accepted) return std::nullopt;
        return dialog.GetModel().GetResult();
    });
}

// Serves both the Import command, which passes no paths, and a drop, which passes the files to
// import. Progress window, decisions and engine are locals, so they last until the whole import is
// over.
void CMainFrame::OnImport(std::optional<std::vector<std::string>> droppedPaths) {
    if (!m_document) return;
    CProgressDialog progress(this);
    ImportHooks hooks;
    hooks.setModified = [this] { m_document->SetModifiedFlag(true); };
    // The file list is left out: the tree rebuilds, reselects its path and so refills the list.
    hooks.updateAllViews = [this] { m_document->UpdateAllViews(m_rightPane, UpdateHint(nullptr)); };
    DesktopTransferDecisions decisions(m_prompter);
    ImportEngine engine(m_document->archive, progress, decisions, m_codec, std::move(hooks));
    const std::string selectedPath = m_leftPane ? m_leftPane->GetSelectedPath() : std::string();
    // Everything the import adds or replaces becomes one step of the history.
    struct ImportStep {
        // The destructor closes the history step on every way out of the function, an exception
        // included. Were it left open, later edits could be taken into the same step.
        EditHistory& history;
        explicit ImportStep(EditHistory& h) : history(h) { history.BeginImport(); }
        ~ImportStep() { history.EndImport(); }
    } importStep(m_document->history);
    ::OnImport(engine, m_prompter, m_poster, m_document->currentFolder, selectedPath, std::move(droppedPaths),
               [this](ImportDialogModel& model) {
                   CImportDialog dialog(m_prompter, this);
                   // The dialog works on a copy of the model. It is copied back only after
                   // acceptance, so cancelling leaves the caller's model untouched.
                   dialog.GetModel() = model;
                   if (prepareImportDialog) prepareImportDialog(dialog);
                   if (dialog.DoModal() != QDialog::Accepted) return false;
                   model = dialog.GetModel();
                   m_editedTextCompression.RememberImportChoice(model);
                   return true;
               });
}

void CMainFrame::ImportDroppedPaths(const std::vector<std::string>& paths) {
    // A drop does not pass through Dispatch, so the same code page check before and action refresh
    // after are done here.
    RefreshNameCodec();
    activateWindow();
    OnImport(paths);
    RefreshCommandStates();
}

std::optional<std::filesystem::path> CMainFrame::AskOpenPath() {
    QFileDialog dialog(this, Text("Open"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // "*" and not "*.*": here a pattern with a dot would hide every file without one.
    dialog.setNameFilters({Text("PAK Archives (*.pak)"), Text("All Files (*)")});
    DiskPicker::GiveRoom(dialog);
    const ScopedInputCursor normalCursor;
    // Cancelling, or accepting without a file, returns no path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().first().toStdString());
}

std::optional<std::filesystem::path> CMainFrame::AskSavePath(const std::filesystem::path& suggestedName) {
    QFileDialog dialog(this, Text("Save As"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(Text("PAK Archives (*.pak)"));
    // Typing "maps" gives "maps.pak", while a name that already has a suffix keeps it.
    dialog.setDefaultSuffix(QStringLiteral("pak"));
    // Folder and file name are set separately: for "/data/maps.pak" the dialog opens in "/data"
    // with "maps.pak" filled in. A bare name leaves the dialog's starting folder alone.
    if (suggestedName.has_parent_path())
        dialog.setDirectory(QString::fromStdString(suggestedName.parent_path().string()));
    dialog.selectFile(QString::fromStdString(suggestedName.filename().string()));
    DiskPicker::GiveRoom(dialog);
    const ScopedInputCursor normalCursor;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().first().toStdString());
}

void CMainFrame::BeginWaitCursor() { ApplicationWaitCursor().BeginWaitCursor(); }

void CMainFrame::EndWaitCursor() { ApplicationWaitCursor().EndWaitCursor(); }

// The caller owns the progress window and closes it by releasing the pointer, which must happen
// before the frame, its parent, is destroyed.
std::unique_ptr<ProgressSink> CMainFrame::CreateProgressSink() {
    return std::make_unique<CProgressDialog>(this);
}

void CMainFrame::ShowStatusMessage(const std::string& text) {
    // Long enough to be read after the save; the panes' summaries come back afterwards.
    constexpr int kShownMilliseconds = 10000;
    statusBar()->showMessage(QString::fromStdString(text), kShownMilliseconds);
}

void CMainFrame::AddToRecentFileList(const std::filesystem::path& path) {
    m_application.AddToRecentFileList(path);
    // Rebuilt at once, so that the recent file actions match the new list even before the menu is
    // opened.
    FillRecentFileEntries();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // While a progress window keeps the frame disabled, an operation is still using the archive.
    if (!isEnabled() || (m_commands && !m_commands->CanCloseDocument())) {
        // The enabled test comes first, so CanCloseDocument is not called in the middle of an
        // operation. A refused close leaves the window open and the stored layout as it was.
        event->ignore();
        return;
    }
    // Done while the panes still exist, since the tree width, columns and sort order are read from
    // them.
    SaveWindowLayout();
    event->accept();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    // Drags out of this window's list or tree are not imported back.
    if (IsOwnDragFrom(data, this)) return;
    // Another of the program's windows exports its entries only when asked at the drop.
    if (IsOwnDrag(data)) {
        event->acceptProposedAction();
        return;
    }
    if (!data->hasUrls()) return;
    for (const QUrl& url : data->urls()) {
        // One address that is not a local file refuses the whole drag. Returning without accepting
        // is what shows the user that a drop is not possible here.
        if (!url.isLocalFile()) return;
    }
    event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    if (IsOwnDragFrom(event->mimeData(), this)) return;
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // A drag from another window of the program was accepted without looking at its addresses,
        // so they are filtered here. If no local file remains, the drop is not accepted.
        if (url.isLocalFile()) paths.push_back(QDir::toNativeSeparators(url.toLocalFile()).toStdString());
    }
    if (paths.empty()) return;
    event->acceptProposedAction();
    // The dialog runs after the drop has finished, not inside the drag-and-drop handling.
    QTimer::singleShot(0, this, [this, paths] { ImportDroppedPaths(paths); });
}
