/*
 * Carries a drag's two formats, file URLs made by a deferred export and a marker naming the source
 * window, and compares that marker on a drop.
 */
#include "ui/qt/OwnDrag.h"

#include <QCoreApplication>
#include <QList>
#include <QUrl>
#include <QVariant>

namespace {

QString UriListFormat() { return QStringLiteral("text/uri-list"); }
QString OwnFormat() { return QString::fromLatin1(kOwnDragFormat); }

}  // namespace

DeferredDragData::DeferredDragData(QByteArray source, DeferredDragExport::Exporter exporter)
    : m_source(std::move(source)), m_export(std::move(exporter)) {}

QStringList DeferredDragData::formats() const { return {UriListFormat(), OwnFormat()}; }

// Answered from the fixed list, so asking for a format exports nothing.
bool DeferredDragData::hasFormat(const QString& mimeType) const { return formats().contains(mimeType); }

QVariant DeferredDragData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType == OwnFormat()) return m_source;
    if (mimeType != UriListFormat()) return QMimeData::retrieveData(mimeType, type);
    // QMimeData::urls() accepts a list of QVariant.
    QList<QVariant> urls;
    for (const std::filesystem::path& path : m_export.GetItems())
        urls << QUrl::fromLocalFile(QString::fromStdString(path.string()));
    return urls;
}

QByteArray OwnDragSource(const void* window) {
    // Process 4711 with a window at 0x1f40 gives "4711:1f40"; the process id is needed because
    // windows of two processes can have the same address.
    return QByteArray::number(QCoreApplication::applicationPid()) + ':' +
           QByteArray::number(reinterpret_cast<quintptr>(window), 16);
}

bool IsOwnDrag(const QMimeData* data) { return data && data->hasFormat(OwnFormat()); }

bool IsOwnDragFrom(const QMimeData* data, const void* window) {
    return IsOwnDrag(data) && data->data(OwnFormat()) == OwnDragSource(window);
}
