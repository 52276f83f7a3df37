// The main window's additions beyond its original commands: the filter box, Find in Archive,
// the preview pane, editing in another program and dragging entries out.
#include "archive/TempDirectory.h"
#include "document/CTolvaneDoc.h"
#include "document/DelayedProgress.h"
#include "document/EditHistory.h"
#include "document/Prompter.h"
#include "document/ScopedWaitCursor.h"
#include "document/SettingsKeys.h"
#include "document/qt/ApplicationWaitCursor.h"
#include "ui/CommandIds.h"
#include "ui/DragExport.h"
#include "ui/EditedCopies.h"
#include "ui/FileOpener.h"
#include "ui/FileTypes.h"
#include "ui/FileViewer.h"
#include "ui/qt/CLeftView.h"
#include "ui/qt/CMainFrame.h"
#include "ui/qt/CTolvaneView.h"
#include "ui/qt/CompareDialog.h"
#include "ui/qt/FilterBox.h"
#include "ui/qt/FindDialog.h"
#include "ui/qt/OwnDrag.h"
#include "ui/qt/PreviewPane.h"
#include "ui/qt/TextEntryEditor.h"

#include <QAbstractItemModel>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <chrono>

namespace {

// How long a copy's folder must stay quiet before it is looked at: editors write in steps.
constexpr int kEditSettleMilliseconds = 300;
// Selection changes this close together preview only the last one.
constexpr int kPreviewDelayMilliseconds = 50;

// A new or opened archive (the views are told to refill without a hint, and by no view): the
// copies of the last one's entries are no longer watched.
class ArchiveReplacedWatch : public DocumentView {
public:
    explicit ArchiveReplacedWatch(std::function<void()> replaced) : m_replaced(std::move(replaced)) {}
    void OnUpdate(DocumentView* sender, const UpdateHint& hint) override {
        // Both tests matter: an update that carries a hint, such as a refill of one folder, leaves
        // the running watches alone.
        if (!sender && !hint) m_replaced();
    }

private:
    std::function<void()> m_replaced;
};

}  // namespace

// Needs the document, both panes and m_splitter to be set beforehand, since it uses them without a
// check. The widgets get Qt parents, so Qt deletes them, while the archive watch belongs to the
// frame and the document is only handed its raw pointer.
QWidget* CMainFrame::BuildListArea() {
    m_archiveWatch = std::make_unique<ArchiveReplacedWatch>([this] { EndEditedCopies(); });
    m_document->AddView(m_archiveWatch.get());

    auto* area = new QWidget(m_splitter);
    area->setObjectName(QStringLiteral("listArea"));
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_filterBox = new FilterBox(area);
    m_listSplitter = new QSplitter(Qt::Horizontal, area);
    m_listSplitter->setObjectName(QStringLiteral("previewSplitter"));
    m_listSplitter->setChildrenCollapsible(false);
    // Adding the list before the preview fixes their positions: index 0 is the list and index 1
    // the preview, which the stretch factors, the stored width and SetPreviewVisible rely on.
    m_listSplitter->addWidget(m_rightPane);
    m_preview = new PreviewPane(m_codec, m_listSplitter);
    auto* editor = new TextEntryEditor(m_document->archive, m_document->history, m_prompter, m_codec,
                                       m_editedTextCompression, m_preview);
    m_preview->SetTextEditor(editor);
    connect(editor, &TextEntryEditor::applied, this, &CMainFrame::OnTextEntryApplied);
    // Leaving the archive (New, Open, Exit) first settles what the editor holds.
    m_document->SetBeforeCloseHandler([editor] { editor->Leave(); });
    // Text typed in the editor but not applied is offered to the save first. A search inside
    // files reads the scratch data file, which a save empties: it waits out the save and then
    // runs again, so that no entry is reported unreadable because of the save.
    m_document->SetSaveHandlers(
        [this, editor] {
            editor->OfferToApplyBeforeSave();
            // The find dialog is made on first use, so the pointer is tested when a save runs and
            // not when the handlers are set.
            if (m_findDialog) m_findDialog->PauseForSave();
        },
        [this] {
            if (m_findDialog) m_findDialog->ResumeAfterSave();
        });
    m_listSplitter->addWidget(m_preview);
    // Width gained or lost when the window is resized goes to the list; the preview keeps its own.
    m_listSplitter->setStretchFactor(0, 1);
    m_listSplitter->setStretchFactor(1, 0);
    layout->addWidget(m_filterBox);
    layout->addWidget(m_listSplitter, 1);

    connect(m_filterBox, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_rightPane) m_rightPane->SetFilterText(text);
        RefreshCommandStates();
    });
    m_previewTimer = new QTimer(this);
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(kPreviewDelayMilliseconds);
    connect(m_previewTimer, &QTimer::timeout, this, &CMainFrame::UpdatePreview);
    // A view gets a new selection model whenever its model is set, so the list's model must
    // already be in place here, or these connections would stay on the old object.
    QItemSelectionModel* selection = m_rightPane->GetDetailsView()->selectionModel();
    connect(selection, &QItemSelectionModel::selectionChanged, this, &CMainFrame::SchedulePreview);
    connect(selection, &QItemSelectionModel::currentChanged, this, &CMainFrame::SchedulePreview);
    // A model reset clears the selection without emitting selectionChanged, so a refilled list
    // needs its own trigger or the preview would keep showing the former entry.
    connect(m_rightPane->GetDetailsView()->model(), &QAbstractItemModel::modelReset, this,
            &CMainFrame::SchedulePreview);
    // A rename in the list shows in the preview's heading.
    connect(m_rightPane->GetDetailsView()->model(), &QAbstractItemModel::dataChanged, this, [this] {
        if (m_preview) m_preview->RefreshName();
    });
    connect(m_listSplitter, &QSplitter::splitterMoved, this, [this] {
        // A hidden widget counts as 0 in sizes(), and storing that would lose the width the user
        // chose.
        if (m_preview->isVisible())
            Settings::PreviewWidth.Write(m_settings, m_listSplitter->sizes().value(1));
    });

    m_rightPane->SetDragHandler([this] { return MakeFileDragData(); });
    m_leftPane->SetDragHandler([this] { return MakeFolderDragData(); });
    // Hidden explicitly first, so that isHidden() gives a definite answer from the start.
    // Restoring the pane goes through SetPreviewVisible, which does not write the setting back.
    m_preview->setVisible(false);
    if (Settings::PreviewVisible.ReadFlag(m_settings)) SetPreviewVisible(true);
    return area;
}

void CMainFrame::SetToolHandlers() {
    CommandDispatcher& d = m_dispatcher;
    d.SetHandler(Command::FocusFilter, [this] { OnFocusFilter(); });
    d.SetHandler(Command::FindInArchive, [this] { OnFindInArchive(); });
    d.SetHandler(Command::ViewPreviewPane, [this] {
        if (!m_preview) return;
        // isHidden() reports only whether the pane itself was hidden, so the toggle does not
        // depend on whether the window around it is on screen.
        const bool visible = m_preview->isHidden();
        SetPreviewVisible(visible);
        Settings::PreviewVisible.WriteFlag(m_settings, visible);
    });
    d.SetHandler(Command::EditFile, [this] { OnEditFile(); });
    d.SetHandler(Command::CompareWith, [this] { OnCompareWith(); });
}

void CMainFrame::OnCompareWith() {
    if (!m_document) return;
    if (m_document->GetPathName().empty()) {
        m_prompter.Ask("Save the archive first: the comparison reads its saved file.", PromptButtons::Ok,
                       PromptIcon::Information);
        return;
    }
    QFileDialog dialog(this, QStringLiteral("Compare With"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Archives (*.pak)"), QStringLiteral("All Files (*)")});
    // Cancelling ends the command, and the test for an empty list guards the front() below.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    CompareWith(dialog.selectedFiles().front().toStdString());
}

// One dialog is made on first use, owned by the frame, and started again for each comparison. The
// document's path is passed on unchecked, so a caller other than OnCompareWith must make sure the
// archive has been saved once.
void CMainFrame::CompareWith(const std::filesystem::path& other) {
    if (!m_document) return;
    if (!m_compareDialog) m_compareDialog = new CompareDialog(m_codec, this);
    m_compareDialog->Start(m_document->GetPathName(), other);
    m_compareDialog->show();
    m_compareDialog->raise();
}

void CMainFrame::SetPreviewVisible(bool visible) {
    if (!m_preview) return;
    m_preview->setVisible(visible);
    if (visible) {
        // A stored width below 100 is raised to 100, and the list is given at least 100 as well.
        // With 250 stored and a splitter 900 wide the sizes are 650 and 250; before the first
        // layout, with a width of 0, total becomes 350 and the sizes 100 and 250, which QSplitter
        // scales to the real width later.
        const int width = std::max(100, Settings::PreviewWidth.Read(m_settings));
        const int total = std::max(m_listSplitter->width(), width + 100);
        m_listSplitter->setSizes({total - width, width});
    }
    // Runs for hiding too: UpdatePreview then hands the pane no file, so it lets go of the entry
    // it showed.
    UpdatePreview();
}

// Starting a running timer begins its interval again. Changes at 0, 20 and 40 ms therefore lead to
// one UpdatePreview, at about 90 ms.
void CMainFrame::SchedulePreview() {
    if (m_previewTimer) m_previewTimer->start();
}

void CMainFrame::UpdatePreview() {
    if (!m_preview) return;
    if (!m_document || !m_rightPane || m_preview->isHidden()) {
        m_preview->ShowFile(nullptr, nullptr);
        return;
    }
    const FileList& list = m_rightPane->GetList();
    // The focused file wins if it is also selected. Without one, a single selected file is shown;
    // with three selected and none of them focused, file stays null and the pane is emptied.
    const PakFile* file = list.GetFocusedSelectedFile();
    if (!file && list.GetSelectedCount() == 1) file = list.GetSelectedFiles().front();
    m_preview->ShowFile(&m_document->archive, file);
}

// The editor has already changed the archive when this runs. Only the list is told, directly and
// with the current folder as hint, so the update does not pass through the document to the archive
// watch. The file is selected after the refill, when its new row exists.
void CMainFrame::OnTextEntryApplied(PakFile* file) {
    if (!m_document) return;
    m_document->SetModifiedFlag(true);
    if (m_rightPane) {
        m_rightPane->OnUpdate(nullptr, UpdateHint(m_document->currentFolder));
        m_rightPane->SelectFile(file);
    }
    m_poster.PostCommand(Command::StatusRefresh);
    UpdateTitle();
    RefreshCommandStates();
}

void CMainFrame::OnFocusFilter() {
    if (!m_filterBox) return;
    m_filterBox->setFocus(Qt::ShortcutFocusReason);
    m_filterBox->selectAll();
}

void CMainFrame::OnFindInArchive() {
    if (!m_document) return;
    // The connections are made together with the dialog. Made at every call, they would pile up,
    // and one activation would run ShowFoundFile several times.
    if (!m_findDialog) {
        m_findDialog = new FindDialog(m_document->archive, m_codec, this);
        connect(m_findDialog, &FindDialog::fileActivated, this, &CMainFrame::ShowFoundFile);
        connect(m_findDialog, &FindDialog::lineActivated, this, [this](PakFile* file, quint64 line) {
            if (m_preview) m_preview->RevealLine(file, line);
        });
    }
    m_findDialog->show();
    m_findDialog->raise();
    m_findDialog->activateWindow();
    m_findDialog->GetTextBox()->setFocus();
    m_findDialog->GetTextBox()->selectAll();
}

void CMainFrame::ShowFoundFile(PakFile* file) {
    // Search results hold plain file pointers, and an entry may have been deleted since the
    // search, so the archive is asked before the pointer is followed.
    if (!m_document || !m_leftPane || !m_rightPane || !m_document->archive.IsLiveFile(file)) return;
    const PakFolder* folder = file->GetFolder();
    // A file without a folder lies at the root, which the tree knows by the empty path. The folder
    // is selected before the file, because the list has to show that folder for SelectFile to find
    // the row.
    const char* path = folder ? m_document->archive.GetFolderName(folder) : "";
    m_leftPane->SelectPath(path ? path : "");
    // A filter that hides the file gives way.
    if (!m_rightPane->SelectFile(file) && !m_filterBox->text().isEmpty()) {
        // Clearing the box emits textChanged at once, and the handler set in BuildListArea lifts
        // the list's filter before clear() returns. The second SelectFile therefore already
        // searches the unfiltered list.
        m_filterBox->clear();
        m_rightPane->SelectFile(file);
    }
    ActivatePane(ActivePane::List);
    RefreshCommandStates();
}

void CMainFrame::OnEditFile() {
    if (!m_document || !m_rightPane) return;
    PakFile* file = m_rightPane->GetList().GetFocusedSelectedFile();
    if (!file) return;
    ScopedWaitCursor wait(ApplicationWaitCursor());
    if (!m_editedCopies) m_editedCopies = std::make_unique<EditedCopies>();
    const std::optional<std::filesystem::path> copy =
        m_editedCopies->Start(m_document->archive, file, GetTempDirectory(), m_codec);
    // As with viewing, an entry that cannot be copied out does nothing.
    if (!copy) return;
    // The watch starts before the other program is opened, so that even its first write is
    // noticed.
    WatchEditedCopy(*copy);
    const std::string contentType = GetKnownContentType(file->GetExtension());
    // The question is asked only when no program is associated with the file; any other result
    // ends the command without a message.
    if (m_opener.OpenWithDefault(*copy, contentType) == FileOpenResult::NoAssociation &&
        m_prompter.Ask(kNoAssociationQuestion, PromptButtons::YesNo, PromptIcon::Question) ==
            PromptAnswer::Yes)
        m_opener.ChooseProgram(*copy, contentType);
}

void CMainFrame::WatchEditedCopy(const std::filesystem::path& copy) {
    // The watcher, the timer and their connections are made once and serve all copies; later calls
    // only add paths.
    if (!m_editWatcher) {
        m_editWatcher = new QFileSystemWatcher(this);
        m_editTimer = new QTimer(this);
        m_editTimer->setSingleShot(true);
        m_editTimer->setInterval(kEditSettleMilliseconds);
        auto changed = [this](const QString& path) {
            // A file's signal stands for its folder: the copies are found by folder.
            const QFileInfo info(path);
            // Something that is not a directory, including a file that has just been deleted or
            // renamed away, stands for its parent: a signal for /scratch/a/x.txt notes /scratch/a.
            // The list holds each folder once, however many signals arrive.
            const QString folder = info.isDir() ? path : info.path();
            if (!m_changedEditFolders.contains(folder)) m_changedEditFolders << folder;
            // All folders share this timer, and each signal starts it again, so the check waits
            // until 300 ms have passed without any change.
            m_editTimer->start();
        };
        connect(m_editWatcher, &QFileSystemWatcher::directoryChanged, this, changed);
        connect(m_editWatcher, &QFileSystemWatcher::fileChanged, this, changed);
        connect(m_editTimer, &QTimer::timeout, this, [this] {
            // Works on a copy with the member already cleared, because CheckEditedCopies may add
            // folders to the member while this loop runs.
            const QStringList folders = m_changedEditFolders;
            m_changedEditFolders.clear();
            for (const QString& folder : folders) CheckEditedCopies(folder);
        });
    }
    // The folder sees an editor's save by rename; the file sees a write in place.
    m_editWatcher->addPath(QString::fromStdString(copy.parent_path().string()));
    m_editWatcher->addPath(QString::fromStdString(copy.string()));
}

void CMainFrame::CheckEditedCopies(const QString& folder) {
    if (!m_document || !m_editedCopies) return;
    // The settle timer can fire while a question is open, which would bring a second check in here
    // and stack another question on the first.
    if (m_askingAboutEdit) {
        // Looked at again once the open question is answered.
        if (!m_changedEditFolders.contains(folder)) m_changedEditFolders << folder;
        return;
    }
    const std::filesystem::path folderPath = folder.toStdString();
    // Done before the changes are taken, so that writes made from now on are noticed. Adding a
    // path that is still watched has no effect.
    for (const EditedCopy& copy : m_editedCopies->GetCopies()) {
        // A rename over the copy ended the file's own watch.
        if (copy.folder == folderPath && m_editWatcher)
            m_editWatcher->addPath(QString::fromStdString(copy.path.string()));
    }
    // The result is a list of its own, so the loop does not walk the container in m_editedCopies
    // while questions are open.
    const std::vector<EditedCopy> changed = m_editedCopies->TakeChanged(m_document->archive, folderPath);
    bool updated = false;
    m_askingAboutEdit = true;
    for (const EditedCopy& copy : changed) {
        if (m_prompter.Ask(EditedCopies::GetQuestion(copy), PromptButtons::YesNo, PromptIcon::Question) !=
            PromptAnswer::Yes)
            continue;
        // The entry may have gone while the question was open; TakeBack checks. The old data
        // stays where it lies, so Undo can point the entry back at it.
        const PakDataLocation oldData = m_document->archive.GetFileDataLocation(copy.file);
        if (EditedCopies::TakeBack(m_document->archive, copy)) {
            // Recorded only after TakeBack has succeeded, once per copy; a failed or declined copy
            // leaves no step in the history.
            m_document->history.RecordDataReplaced(copy.file, oldData);
            updated = true;
        } else {
            m_prompter.Ask(copy.path.filename().string() + " could not be updated in the archive.",
                           PromptButtons::Ok, PromptIcon::Exclamation);
        }
    }
    m_askingAboutEdit = false;
    // The views are refreshed once for all accepted copies, after the flag is cleared, and not at
    // all if nothing was taken back.
    if (updated) {
        m_document->SetModifiedFlag(true);
        if (m_rightPane) {
            // The list shows the new sizes; what was selected stays selected (and previewed).
            const std::vector<PakFile*> selected = m_rightPane->GetList().GetSelectedFiles();
            m_rightPane->OnUpdate(nullptr, UpdateHint(m_document->currentFolder));
            if (!selected.empty()) m_rightPane->SelectFiles(selected);
        }
        m_poster.PostCommand(Command::StatusRefresh);
        UpdateTitle();
        RefreshCommandStates();
    }
    // Folders put off during a question have used up their timer run. If folder B changes while
    // the question about A is open, the guard above only notes B, and without this start it would
    // wait for some later change.
    if (!m_changedEditFolders.isEmpty() && m_editTimer) m_editTimer->start();
}

// Called through the archive watch when the archive is replaced. Stopping the timer and dropping
// the noted folders keeps a pending check from running against the new archive, and the search
// results go because they point to files of the old one. The watcher and timer objects stay for
// the next edit.
void CMainFrame::EndEditedCopies() {
    if (m_editWatcher) {
        const QStringList paths = m_editWatcher->files() + m_editWatcher->directories();
        // Qt prints a warning when removePaths is given an empty list.
        if (!paths.isEmpty()) m_editWatcher->removePaths(paths);
    }
    if (m_editTimer) m_editTimer->stop();
    m_changedEditFolders.clear();
    if (m_editedCopies) m_editedCopies->Clear();
    if (m_findDialog) m_findDialog->ClearResults();
}

namespace {

// A drop target that asks for the data waits this long before the export shows its progress.
constexpr std::chrono::milliseconds kDragProgressDelay(400);

}  // namespace

QMimeData* CMainFrame::MakeFileDragData() {
    if (!m_document || !m_rightPane) return nullptr;
    const std::vector<PakFile*> selected = m_rightPane->GetList().GetSelectedFiles();
    if (selected.empty()) return nullptr;
    const std::vector<const PakFile*> files(selected.begin(), selected.end());
    // The folder and the selected files are fixed when the drag starts, so changing folder or
    // selection before the drop does not alter what is exported.
    const PakFolder* folder = m_document->currentFolder;
    // Nothing is expanded here. The export runs when the drop target asks for the data, so a drag
    // that is abandoned before that writes no files; an empty result means there was nothing to
    // hand over.
    return new DeferredDragData(OwnDragSource(this), [this, folder, files] {
        std::optional<DragExport> exported;
        if (!m_document) return exported;
        ScopedWaitCursor wait(ApplicationWaitCursor());
        DelayedProgress progress([this] { return CreateProgressSink(); }, kDragProgressDelay);
        exported = ExportFilesForDrag(m_document->archive, folder, files, GetTempDirectory(), m_prompter,
                                      m_codec, &progress);
        return exported;
    });
}

QMimeData* CMainFrame::MakeFolderDragData() {
    if (!m_document || !m_leftPane || m_leftPane->GetTreeSelection() == TreeSelection::None) return nullptr;
    // The folder is remembered by its path, copied at the start of the drag, and not by pointer as
    // the files are; the export looks it up when the data is wanted.
    return new DeferredDragData(OwnDragSource(this), [this, path = m_leftPane->GetSelectedPath()] {
        std::optional<DragExport> exported;
        if (!m_document) return exported;
        ScopedWaitCursor wait(ApplicationWaitCursor());
        DelayedProgress progress([this] { return CreateProgressSink(); }, kDragProgressDelay);
        exported = ExportFolderForDrag(m_document->archive, path, GetTempDirectory(), m_prompter, m_codec,
                                       &progress);
        return exported;
    });
}
