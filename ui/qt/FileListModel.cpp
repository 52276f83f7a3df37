/*
 * Adapts a file list to Qt's table views. Views pull cell texts through data(), which reads the
 * borrowed list again on each call, so only the type icons are kept here. Edits, drags and
 * pictures go out through handlers that may be unset. The list and the codec are held by reference
 * and must outlive the model, and whoever changes the list has to wrap the change in the Begin and
 * End calls or send a Notify call, or the views keep showing old rows.
 */
#include "ui/qt/FileListModel.h"

#include "document/NameCodec.h"
#include "ui/FileList.h"
#include "ui/qt/Icons.h"

#include <QMimeData>

FileListModel::FileListModel(const FileList& list, const NameCodec& codec, QObject* parent)
    : QAbstractTableModel(parent), m_list(list), m_codec(codec) {
    // Slot i holds the icon for type icon number i. data() indexes this array unchecked, so those
    // numbers must stay below its size.
    for (std::size_t i = 0; i < m_icons.size(); ++i) m_icons[i] = Icons::GetFileTypeIcon(static_cast<int>(i));
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    // Cells have no children: a table model answers 0 for a valid parent.
    return parent.isValid() ? 0 : static_cast<int>(m_list.GetCount());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FileColumnCount;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    // A row equal to the count is already past the end: with 5 files, row 5 gives an empty value.
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= m_list.GetCount()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case Qt::ToolTipRole: {
            // Without this return, the other columns would show their own text as a tooltip.
            if (role == Qt::ToolTipRole && column != FileColumnName) return {};
            // Names and type descriptions are archive bytes; the number columns are ASCII.
            const std::string text = m_list.GetColumnText(row, column);
            if (column == FileColumnName || column == FileColumnType)
                return QString::fromStdString(m_codec.ToUtf8(text));
            return QString::fromStdString(text);
        }
        case Qt::DecorationRole:
            if (column != FileColumnName) return {};
            // The provider is asked on each request for the decoration; a null icon falls through
            // to the type icon below.
            if (m_picture) {
                QIcon picture = m_picture(index.row());
                if (!picture.isNull()) return picture;
            }
            return m_icons[std::size_t(m_list.GetFileType(row).icon)];
        case Qt::TextAlignmentRole:
            if (GetFileColumns()[std::size_t(column)].alignRight)
                return int(Qt::AlignRight | Qt::AlignVCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= FileColumnCount) return {};
    const FileColumnInfo& info = GetFileColumns()[std::size_t(section)];
    if (role == Qt::DisplayRole) return QString::fromLatin1(info.heading);
    if (role == Qt::TextAlignmentRole)
        return int((info.alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

bool FileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // The handler's answer is passed back as it is. No dataChanged is sent from here, so a taken
    // name reaches the views through the notifications.
    if (role != Qt::EditRole || !index.isValid() || index.column() != FileColumnName || !m_rename)
        return false;
    return m_rename(index.row(), value.toString());
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == FileColumnName) result |= Qt::ItemIsEditable;
    if (m_drag) result |= Qt::ItemIsDragEnabled;
    return result;
}

QStringList FileListModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* FileListModel::mimeData(const QModelIndexList& indexes) const {
    // The handler is not told the rows and has to know the selection itself. A null result makes
    // the view start no drag.
    return m_drag && !indexes.isEmpty() ? m_drag() : nullptr;
}

void FileListModel::NotifyRowChanged(int row) {
    emit dataChanged(index(row, 0), index(row, FileColumnCount - 1), {Qt::DisplayRole, Qt::EditRole});
}

void FileListModel::NotifyPictureChanged(int row) {
    emit dataChanged(index(row, FileColumnName), index(row, FileColumnName), {Qt::DecorationRole});
}
