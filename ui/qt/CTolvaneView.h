// The right pane: the files of the current folder in four view styles, presenting the core's FileList.
#pragma once

#include "document/DocumentBase.h"
#include "ui/FileList.h"

#include <QWidget>

#include <functional>
#include <vector>

class CTolvaneDoc;
class CommandPoster;
class FileListModel;
class NameCodec;
class Prompter;
class QAbstractItemView;
class QItemSelection;
class QListView;
class QMenu;
class QMimeData;
class QStackedLayout;
class QTimer;
class QTreeView;
class SettingsStore;
class ThumbnailLoader;

class CTolvaneView : public QWidget, public DocumentView, private FileListHost {
    Q_OBJECT
public:
    // sendCommand runs a command at once through the frame's dispatcher (double click);
    // frame queues the commands the keys post.
    CTolvaneView(CTolvaneDoc& document, CommandPoster& frame, std::function<void(int)> sendCommand,
                 Prompter& prompter, SettingsStore& settings, const NameCodec& codec,
                 QWidget* parent = nullptr);
    ~CTolvaneView() override;

    // The "Files" menu, whose actions belong to the frame.
    void SetContextMenu(QMenu* menu) { m_contextMenu = menu; }
    // Lets the selected files be dragged out; the handler makes the drag's data.
    void SetDragHandler(std::function<QMimeData*()> handler);

    // Lists the root's files on the first call; until then updates are ignored.
    void OnInitialUpdate();
    // Lists the folder of the hint; no hint lists the document's current folder.
    void OnUpdate(DocumentView* sender, const UpdateHint& hint) override;

    // 0 large icons, 1 details, 2 small icons, 3 list.
    int GetViewStyle() const { return m_viewStyle; }
    void SetViewStyle(int style);

    int GetItemCount() const { return static_cast<int>(m_list.GetCount()); }
    int GetSelectedCount() const { return static_cast<int>(m_list.GetSelectedCount()); }
    bool HasFocusedSelectedItem() const { return m_list.GetFocusedSelectedRow() != FileList::kNoRow; }
    bool IsLabelEditOpen() const;
    const FileList& GetList() const { return m_list; }

    // The frame's file commands.
    void BeginRenameFile();
    void DeleteSelectedFiles();
    void SelectAllFiles();
    // Sorts by a column as a click on its heading does: a second click on the same heading
    // sorts descending. The heading shows the sort's arrow.
    void SortByColumn(int column);
    // The sort order itself (a remembered one), with its arrow.
    void SetSortOrder(int column, bool descending);
    // Selects the rows of these files (those listed) and scrolls the first into view.
    void SelectFiles(const std::vector<PakFile*>& files);

    // Narrows the rows to the names matching the filter box's text (empty shows every file).
    void SetFilterText(const QString& text);
    // Selects and focuses the file's row alone and scrolls to it; false when it is not listed.
    bool SelectFile(const PakFile* file);

    // The view showing the current style (for tests and focus handling).
    QAbstractItemView* GetCurrentItemView() const;
    QTreeView* GetDetailsView() const { return m_details; }
    QListView* GetIconsView() const { return m_icons; }
    // Makes the large-icon style's pictures of image entries.
    ThumbnailLoader* GetThumbnails() const { return m_thumbnails; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // FileListHost
    void SetModifiedFlag() override;
    void OnBeginReset() override;
    void OnEndReset() override;
    void OnBeginRemoveRows(std::size_t first, std::size_t last) override;
    void OnEndRemoveRows() override;
    void OnBeginReorder() override;
    void OnEndReorder() override;
    void OnSelectionChanged() override;
    void OnLabelChanged(std::size_t row) override;
    void OnSortPending() override;

    void FillList(const PakFolder* folder);
    void ShowSortIndicator();
    bool RenameRow(int row, const QString& text);
    void TakeSelectionFromView(const QItemSelection& selected, const QItemSelection& deselected);
    void ShowSelectionOfList();
    bool HandleKey(QKeyEvent* event);
    void ShowContextMenu(QAbstractItemView* view, const QPoint& pos);

    CTolvaneDoc& m_document;
    CommandPoster& m_frame;
    std::function<void(int)> m_sendCommand;
    Prompter& m_prompter;
    SettingsStore& m_settings;
    const NameCodec& m_codec;
    FileList m_list;
    FileListModel* m_model;
    QStackedLayout* m_stack;
    QTreeView* m_details;
    QListView* m_icons;
    QMenu* m_contextMenu = nullptr;
    int m_viewStyle = 1;
    bool m_initialized = false;
    // Set while the window's selection is being made to match the list's.
    bool m_showingSelection = false;
    // Looks for the end of a large folder's sort while its rows show unsorted.
    QTimer* m_sortPoll;
    ThumbnailLoader* m_thumbnails = nullptr;
};
