/*
 * Maps cursor levels onto Qt's stack of override cursors, where each push needs exactly one
 * matching restore.
 */
#include "document/qt/ApplicationWaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace {

class OverrideCursor final : public WaitCursorHost {
public:
    void BeginWaitCursor() override { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    void EndWaitCursor() override { QGuiApplication::restoreOverrideCursor(); }
};

}  // namespace

WaitCursorHost& ApplicationWaitCursor() {
    static OverrideCursor cursor;
    return cursor;
}

ScopedInputCursor::ScopedInputCursor() {
    // Without an override the normal cursor already shows; m_pushed stays false, so the destructor
    // pops nobody else's level.
    if (!QGuiApplication::overrideCursor()) return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    m_pushed = true;
}

ScopedInputCursor::~ScopedInputCursor() {
    if (m_pushed) QGuiApplication::restoreOverrideCursor();
}
