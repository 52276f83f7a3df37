// The left pane: the archive's folders as a tree under "[Root]", presenting the core's FolderTree.
#pragma once

#include "document/DocumentBase.h"
#include "ui/CommandTable.h"
#include "ui/FolderTree.h"

#include <QTreeView>

#include <functional>

class CTolvaneDoc;
class CommandPoster;
class FolderTreeModel;
class NameCodec;
class Prompter;
class QMenu;
class QMimeData;
class SettingsStore;

class CLeftView : public QTreeView, public DocumentView, private FolderTreeHost {
    Q_OBJECT
public:
    CLeftView(CTolvaneDoc& document, CommandPoster& frame, Prompter& prompter, SettingsStore& settings,
              const NameCodec& codec, QWidget* parent = nullptr);
    ~CLeftView() override;

    // The "Folders" menu, whose actions belong to the frame; shown on a right click.
    void SetContextMenu(QMenu* menu) { m_contextMenu = menu; }
    // Lets the selected folder be dragged out; the handler makes the drag's data.
    void SetDragHandler(std::function<QMimeData*()> handler);

    // The first update fills the tree; until then updates are ignored.
    void OnInitialUpdate();
    // Rebuilds the tree and reselects the path that was selected (its own updates are skipped).
    void OnUpdate(DocumentView* sender, const UpdateHint& hint) override;

    // The frame's folder commands.
    void InsertNewFolder();
    void BeginRenameFolder();
    void DeleteSelectedFolder();

    // Empty when the current folder is the root, else the selected node's path (archive bytes).
    std::string GetSelectedPath() const { return m_tree.GetSelectedPath(); }
    FolderNode* SelectPath(const std::string& path) { return m_tree.SelectPath(path); }
    TreeSelection GetTreeSelection() const;
    const FolderTree& GetTree() const { return m_tree; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    // A press on empty space keeps the highlight (and so the current folder), as native trees do.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    // Only a plain slow second click on the selected node opens its editor, not one with a
    // modifier held (Ctrl+click toggles the selection instead).
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    // FolderTreeHost
    PakFolder* GetCurrentFolder() const override;
    void SetCurrentFolder(PakFolder* folder) override;
    void OnSelectionChanged(FolderNode* node) override;
    void SetModifiedFlag() override;
    void OnBeginReset() override;
    void OnEndReset() override;
    void OnBeginInsertNode(FolderNode* parent, std::size_t row) override;
    void OnEndInsertNode(FolderNode* node) override;
    void OnBeginRemoveNode(FolderNode* node) override;
    void OnEndRemoveNode(FolderNode* parent, std::size_t row) override;
    void OnLabelChanged(FolderNode* node) override;
    void OnExpanded(FolderNode* node) override;
    void OnScrollToTop(FolderNode* node) override;
    void OnBeginLabelEdit(FolderNode* node) override;

    bool RenameNode(FolderNode* node, const QString& text);
    void ShowSelectedNode(FolderNode* node);

    CTolvaneDoc& m_document;
    CommandPoster& m_frame;
    Prompter& m_prompter;
    SettingsStore& m_settings;
    const NameCodec& m_codec;
    FolderTree m_tree;
    FolderTreeModel* m_model;
    QMenu* m_contextMenu = nullptr;
    bool m_initialized = false;
    // Set while the tree itself moves the view's current node, so that the move is not taken
    // for a click.
    bool m_followingTree = false;
    // Set from a press on empty space to its release: the drag selects nothing.
    bool m_pressedOnEmptySpace = false;
};
