// The data of a drag that starts in the main window. The entries are exported only when a drop
// target asks for the file URLs (normally at the drop), not when the drag starts. The data
// names the window it came from, so that a drop back on that window is not taken for an import
// while a drop on another of the program's windows is.
#pragma once

#include "ui/DragExport.h"

#include <QByteArray>
#include <QMimeData>
#include <QStringList>

#include <functional>

inline constexpr const char* kOwnDragFormat = "application/x-tolvane-own-drag";

class DeferredDragData : public QMimeData {
public:
    // source names the window the drag starts in (OwnDragSource).
    DeferredDragData(QByteArray source, DeferredDragExport::Exporter exporter);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;
    bool WasExported() const { return m_export.WasExported(); }

protected:
    // Asked for the URLs, the entries are exported (once); the marker costs nothing.
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QByteArray m_source;
    mutable DeferredDragExport m_export;
};

// What a drag started in `window` carries as its marker: the process and the window.
QByteArray OwnDragSource(const void* window);
// True for any drag that started in one of the program's windows; reads no URL.
bool IsOwnDrag(const QMimeData* data);
// True only for a drag that started in this window.
bool IsOwnDragFrom(const QMimeData* data, const void* window);
