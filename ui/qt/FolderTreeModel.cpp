/*
 * Presents a FolderTree to Qt's views without copying it: each index carries its FolderNode
 * pointer, and rows, parents and labels are read from the tree whenever a view asks. The tree's
 * top node is the single row under Qt's invalid index. Edits and drags go out through the two
 * handlers, while changes in the tree come back through the Begin and End pairs, which must
 * enclose the change so that views can adjust the indexes they hold.
 */
#include "ui/qt/FolderTreeModel.h"

#include "document/NameCodec.h"
#include "ui/FolderTree.h"
#include "ui/qt/Icons.h"

#include <QMimeData>

FolderTreeModel::FolderTreeModel(const FolderTree& tree, const NameCodec& codec, QObject* parent)
    : QAbstractItemModel(parent),
      m_tree(tree),
      m_codec(codec),
      m_rootIcon(Icons::GetFolderNodeIcon(FolderImageRoot)) {
    const QIcon closed = Icons::GetFolderNodeIcon(FolderImageClosed);
    const QIcon open = Icons::GetFolderNodeIcon(FolderImageOpen);
    // addPixmap needs finished pixels, so both states are rendered once for each of these sizes.
    for (int size : {16, 20, 24, 32, 48}) {
        m_folderIcon.addPixmap(closed.pixmap(size), QIcon::Normal);
        m_folderIcon.addPixmap(open.pixmap(size), QIcon::Selected);
    }
}

FolderNode* FolderTreeModel::NodeAt(const QModelIndex& index) {
    return index.isValid() ? static_cast<FolderNode*>(index.internalPointer()) : nullptr;
}

QModelIndex FolderTreeModel::IndexOf(const FolderNode* node) const {
    // The invalid index stands for Qt's invisible root; parent() relies on this when a node has no
    // parent.
    if (!node) return {};
    return createIndex(static_cast<int>(node->GetRow()), 0, const_cast<FolderNode*>(node));
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) {
        FolderNode* top = m_tree.GetTopNode();
        return row == 0 && top ? createIndex(0, 0, top) : QModelIndex();
    }
    FolderNode* node = NodeAt(parent);
    // The cast cannot wrap, because negative rows have already returned.
    if (static_cast<std::size_t>(row) >= node->GetChildCount()) return {};
    return createIndex(row, 0, node->GetChild(static_cast<std::size_t>(row)));
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
    FolderNode* node = NodeAt(child);
    return node ? IndexOf(node->GetParent()) : QModelIndex();
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
    // By Qt's convention only column 0 has children.
    if (parent.column() > 0) return 0;
    if (!parent.isValid()) return m_tree.GetTopNode() ? 1 : 0;
    return static_cast<int>(NodeAt(parent)->GetChildCount());
}

int FolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
    const FolderNode* node = NodeAt(index);
    if (!node) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return QString::fromStdString(m_codec.ToUtf8(node->GetLabel()));
        case Qt::DecorationRole:
            return node->IsRoot() ? m_rootIcon : m_folderIcon;
        default:
            return {};
    }
}

bool FolderTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    FolderNode* node = NodeAt(index);
    // No dataChanged is emitted here; NotifyLabelChanged does that.
    if (role != Qt::EditRole || !node || !m_rename) return false;
    return m_rename(node, value.toString());
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const {
    const FolderNode* node = NodeAt(index);
    if (!node) return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (FolderTree::CanEditLabel(node)) result |= Qt::ItemIsEditable;
    if (m_drag) result |= Qt::ItemIsDragEnabled;
    return result;
}

QStringList FolderTreeModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* FolderTreeModel::mimeData(const QModelIndexList& indexes) const {
    return m_drag && !indexes.isEmpty() ? m_drag() : nullptr;
}

void FolderTreeModel::BeginInsertNode(const FolderNode* parent, int row) {
    beginInsertRows(IndexOf(parent), row, row);
}

// Call while the node is still attached, since its row and parent are read from the tree here.
// Removing a third child, for instance, announces rows 2 to 2.
void FolderTreeModel::BeginRemoveNode(const FolderNode* node) {
    const int row = static_cast<int>(node->GetRow());
    beginRemoveRows(IndexOf(node->GetParent()), row, row);
}

void FolderTreeModel::NotifyLabelChanged(const FolderNode* node) {
    const QModelIndex at = IndexOf(node);
    emit dataChanged(at, at, {Qt::DisplayRole, Qt::EditRole});
}
