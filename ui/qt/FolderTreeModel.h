// The folder tree's nodes as a Qt item model: one column, labels converted for display, three images.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>

#include <functional>

class FolderNode;
class FolderTree;
class NameCodec;

class FolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // Asked when the user ends a label edit with new text; true when the tree took it.
    using RenameHandler = std::function<bool(FolderNode* node, const QString& text)>;

    FolderTreeModel(const FolderTree& tree, const NameCodec& codec, QObject* parent = nullptr);

    void SetRenameHandler(RenameHandler handler) { m_rename = std::move(handler); }
    // Makes the data of a drag of the selected node (null refuses the drag); nodes can be
    // dragged once a handler is set.
    using DragHandler = std::function<QMimeData*()>;
    void SetDragHandler(DragHandler handler) { m_drag = std::move(handler); }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    QModelIndex IndexOf(const FolderNode* node) const;
    static FolderNode* NodeAt(const QModelIndex& index);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The tree's notifications, passed on in the order the model's signals need.
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void BeginInsertNode(const FolderNode* parent, int row);
    void EndInsertNode() { endInsertRows(); }
    void BeginRemoveNode(const FolderNode* node);
    void EndRemoveNode() { endRemoveRows(); }
    void NotifyLabelChanged(const FolderNode* node);

private:
    const FolderTree& m_tree;
    const NameCodec& m_codec;
    RenameHandler m_rename;
    DragHandler m_drag;
    QIcon m_rootIcon;
    // Normal mode the closed folder, Selected mode the open one: the view draws the selected
    // node with the open image.
    QIcon m_folderIcon;
};
