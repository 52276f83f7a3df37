// The wait cursor of the whole program, shown through Qt's override cursor.
#pragma once

#include "document/ScopedWaitCursor.h"

// Each level is one QGuiApplication::setOverrideCursor, given back by restoreOverrideCursor. The
// Qt classes hold it with ScopedWaitCursor; the frame and the application show it for the
// plain-C++ logic as their WaitCursorHost.
WaitCursorHost& ApplicationWaitCursor();

// While a window waits for the user (a question, a chooser, a file dialog) the normal cursor
// shows, even inside an operation that holds a wait-cursor level; the level's wait cursor comes
// back when the window closes. Does nothing when no override cursor is set.
class ScopedInputCursor {
public:
    ScopedInputCursor();
    ~ScopedInputCursor();
    ScopedInputCursor(const ScopedInputCursor&) = delete;
    ScopedInputCursor& operator=(const ScopedInputCursor&) = delete;

private:
    bool m_pushed = false;
};
