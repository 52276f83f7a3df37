// The main window: menus, toolbar, status bar and the splitter with the folder tree and the file list.
#pragma once

#include "document/DocumentBase.h"
#include "document/DocumentHost.h"
#include "ui/CommandDispatcher.h"
#include "ui/CommandTable.h"
#include "ui/TextEntryEdit.h"
#include "ui/qt/QueuedCommandPoster.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct EditOutcome;
class CLeftView;
class EditedCopies;
class FilterBox;
class CompareDialog;
class FindDialog;
class PreviewPane;
class QFileSystemWatcher;
class QMimeData;
class CExportDialog;
class CImportDialog;
class CTolvaneDoc;
class CTolvaneView;
class DocumentCommands;
class FileOpener;
class NameCodec;
class PakFile;
class Prompter;
class QLabel;
class QMenu;
class QSplitter;
class QTimer;
class QToolBar;
class MainFrameHost;
class SettingsStore;

class CMainFrame : public QMainWindow, public DocumentHost {
    Q_OBJECT
public:
    // Everything is borrowed and must outlive the frame.
    struct Services {
        SettingsStore& settings;
        Prompter& prompter;
        MainFrameHost& application;
        // Set again from the "CodePage" setting whenever a command starts (see RefreshNameCodec).
        NameCodec& codec;
        FileOpener& opener;
    };

    explicit CMainFrame(Services services, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Keeps the window's layout for the next run (Settings.Window): at its close, and when a
    // signal ends the run without one.
    void SaveWindowLayout();

    // The client area: the splitter with the tree (200 pixels wide, at least 50) and the list,
    // both attached to the document; then the status refresh is posted.
    void AttachDocument(CTolvaneDoc& document);
    // Both views take their first update (after the document was made new or opened).
    void InitialUpdateViews();

    // Every command source ends here; the handler runs only while the command's rule holds.
    CommandDispatcher& GetDispatcher() { return m_dispatcher; }
    bool Dispatch(int commandId);
    CommandPoster& GetPoster() { return m_poster; }
    DocumentCommands& GetDocumentCommands() { return *m_commands; }

    // None when the pane does not exist.
    CLeftView* GetLeftPane() const { return m_leftPane; }
    CTolvaneView* GetRightPane() const { return m_rightPane; }
    CTolvaneDoc* GetDocument() const { return m_document; }

    // "Tolvane - " and the document's title.
    void UpdateTitle();
    // Menus and toolbar show the commands' enabled and checked states as the rules give them now.
    void RefreshCommandStates();
    CommandState GetCommandState() const;
    // Text of status-bar pane 0..3.
    QString GetStatusPaneText(int pane) const;
    // The menu action of a command in the main menus (null when there is none).
    QAction* GetMenuAction(int commandId) const;
    // The toolbar button's action of a command (null when the toolbar has none).
    QAction* GetToolBarAction(int commandId) const;
    QToolBar* GetToolBar() const { return m_toolbar; }
    QMenu* GetFolderContextMenu() const { return m_folderMenu; }
    QMenu* GetFileContextMenu() const { return m_fileMenu; }

    // Called with each export and import dialog before it is shown (tests answer its pickers).
    std::function<void(CExportDialog&)> prepareExportDialog;
    std::function<void(CImportDialog&)> prepareImportDialog;

    // The filter box above the list, the preview pane beside it and the copies being edited in
    // other programs (none before a document is attached).
    FilterBox* GetFilterBox() const { return m_filterBox; }
    PreviewPane* GetPreviewPane() const { return m_preview; }
    FindDialog* GetFindDialog() const { return m_findDialog; }
    // Compares the saved archive with another archive file in the comparison window.
    void CompareWith(const std::filesystem::path& other);
    CompareDialog* GetCompareDialog() const { return m_compareDialog; }
    const EditedCopies* GetEditedCopies() const { return m_editedCopies.get(); }
    // What a drag out of the list (the selected files) or the tree (the selected folder) hands
    // the drop: the entries expanded into a new folder of the scratch directory, as file URLs.
    QMimeData* MakeFileDragData();
    QMimeData* MakeFolderDragData();
    // Looks at a copy's folder at once, as the watch does after a change settles.
    void CheckEditedCopies(const QString& folder);

    // The import of dropped paths, as a drop from a file manager runs it.
    void ImportDroppedPaths(const std::vector<std::string>& paths);

    // DocumentHost
    std::optional<std::filesystem::path> AskOpenPath() override;
    std::optional<std::filesystem::path> AskSavePath(const std::filesystem::path& suggestedName) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    std::unique_ptr<ProgressSink> CreateProgressSink() override;
    CommandPoster* GetMainWindowPoster() override { return &m_poster; }
    void AddToRecentFileList(const std::filesystem::path& path) override;
    void ShowStatusMessage(const std::string& text) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QAction* MakeAction(int commandId, const QString& text);
    void BuildMenus();
    void FillMenu(QMenu* menu, std::span<const MenuEntry> entries, std::size_t& at);
    void FillRecentFileEntries();
    void BuildToolBar();
    void BuildStatusBar();
    void BuildAccelerators();
    void SetHandlers();
    void RunDocumentCommand(const std::function<void()>& command);
    void ActivatePane(ActivePane pane);
    void OnStatusRefresh();
    void OnViewFile();
    void OnExport();
    void OnImport(std::optional<std::vector<std::string>> droppedPaths);
    void OnViewStyle(int commandId);
    // Undo and Redo: the history's step, then the views refill and show what it touched.
    void OnUndoRedo(bool redo);
    void ShowEditOutcome(const EditOutcome& outcome);
    // The menu text and tooltip of Undo and Redo follow the history.
    void RefreshVariableTexts();
    // The layout of the last run (Settings.Window), fitted to the screens there are now; kept
    // again when the window closes.
    void RestoreWindowLayout();
    // The filter, find, preview, edit and drag features (CMainFrameTools.cpp).
    QWidget* BuildListArea();
    void SetToolHandlers();
    void SetPreviewVisible(bool visible);
    void SchedulePreview();
    void UpdatePreview();
    void OnFocusFilter();
    void OnFindInArchive();
    void ShowFoundFile(PakFile* file);
    // The preview's editor stored an entry's text: the list, status bar and title follow.
    void OnTextEntryApplied(PakFile* file);
    void OnEditFile();
    void OnCompareWith();
    void WatchEditedCopy(const std::filesystem::path& copy);
    void EndEditedCopies();
    // Reads the "CodePage" setting again, as every other key is read when it is used, and hands
    // a changed code page to the views (which share the codec) and the document.
    void RefreshNameCodec();

    SettingsStore& m_settings;
    Prompter& m_prompter;
    MainFrameHost& m_application;
    NameCodec& m_codec;
    FileOpener& m_opener;
    CommandDispatcher m_dispatcher;
    QueuedCommandPoster m_poster;

    CTolvaneDoc* m_document = nullptr;
    std::unique_ptr<DocumentCommands> m_commands;
    QSplitter* m_splitter = nullptr;
    CLeftView* m_leftPane = nullptr;
    CTolvaneView* m_rightPane = nullptr;
    ActivePane m_activePane = ActivePane::None;

    // Every action of a command: main menu, toolbar and context menus share the ids.
    std::multimap<int, QAction*> m_actions;
    std::map<int, QAction*> m_menuActions;
    QMenu* m_recentMenu = nullptr;
    QAction* m_recentBegin = nullptr;
    QAction* m_recentEnd = nullptr;
    std::vector<QAction*> m_recentActions;
    QMenu* m_folderMenu = nullptr;
    QMenu* m_fileMenu = nullptr;
    QToolBar* m_toolbar = nullptr;
    std::array<QLabel*, 4> m_panes{};
    QTimer* m_refreshTimer = nullptr;

    FilterBox* m_filterBox = nullptr;
    QSplitter* m_listSplitter = nullptr;
    PreviewPane* m_preview = nullptr;
    QTimer* m_previewTimer = nullptr;
    FindDialog* m_findDialog = nullptr;
    // What the preview's editor compresses an edited entry at: the last import dialog's choice.
    EditedTextCompression m_editedTextCompression;
    CompareDialog* m_compareDialog = nullptr;
    std::unique_ptr<EditedCopies> m_editedCopies;
    QFileSystemWatcher* m_editWatcher = nullptr;
    // Folders whose change waits for the other program to finish writing, and whether a
    // question about a copy is open (a change meanwhile is looked at after it).
    QStringList m_changedEditFolders;
    QTimer* m_editTimer = nullptr;
    bool m_askingAboutEdit = false;
    // Told of every update; one without sender and hint means a new or opened archive.
    std::unique_ptr<DocumentView> m_archiveWatch;
};
