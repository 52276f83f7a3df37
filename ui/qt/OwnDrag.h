// The data of a drag that starts in the main window: the exported copies as file URLs, marked so
// that a drop back on the window is not taken for an import.
#pragma once

#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <vector>

inline constexpr const char* kOwnDragFormat = "application/x-tolvane-own-drag";

inline QMimeData* MakeOwnDragData(const std::vector<std::filesystem::path>& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const std::filesystem::path& path : paths)
        urls << QUrl::fromLocalFile(QString::fromStdString(path.string()));
    data->setUrls(urls);
    data->setData(QString::fromLatin1(kOwnDragFormat), QByteArrayLiteral("1"));
    return data;
}

inline bool IsOwnDrag(const QMimeData* data) {
    return data && data->hasFormat(QString::fromLatin1(kOwnDragFormat));
}
