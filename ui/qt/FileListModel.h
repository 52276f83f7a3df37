// The listed folder's files as a Qt table model: the list's rows as they are, with type icons
// and in-place rename.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>

#include <array>
#include <functional>

class FileList;
class NameCodec;

class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Asked when the user ends a label edit; true when the list took the new name.
    using RenameHandler = std::function<bool(int row, const QString& text)>;

    FileListModel(const FileList& list, const NameCodec& codec, QObject* parent = nullptr);

    void SetRenameHandler(RenameHandler handler) { m_rename = std::move(handler); }
    // Makes the data of a drag of the selected rows (null refuses the drag); rows can be
    // dragged once a handler is set.
    using DragHandler = std::function<QMimeData*()>;
    void SetDragHandler(DragHandler handler) { m_drag = std::move(handler); }
    // The picture a row shows instead of its type icon (a null icon keeps the type icon).
    using PictureProvider = std::function<QIcon(int row)>;
    void SetPictureProvider(PictureProvider provider) { m_picture = std::move(provider); }
    // Tells the views the row's picture changed.
    void NotifyPictureChanged(int row);
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The list's notifications.
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void BeginRemoveRows(int first, int last) { beginRemoveRows({}, first, last); }
    void EndRemoveRows() { endRemoveRows(); }
    void BeginReorder() { emit layoutAboutToBeChanged(); }
    void EndReorder() { emit layoutChanged(); }
    void NotifyRowChanged(int row);

private:
    const FileList& m_list;
    const NameCodec& m_codec;
    RenameHandler m_rename;
    DragHandler m_drag;
    PictureProvider m_picture;
    std::array<QIcon, 7> m_icons;
};
