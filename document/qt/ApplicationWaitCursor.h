// The wait cursor of the whole program, shown through Qt's override cursor.
#pragma once

#include "document/ScopedWaitCursor.h"

// Each level is one QGuiApplication::setOverrideCursor, given back by restoreOverrideCursor. The
// Qt classes hold it with ScopedWaitCursor; the frame and the application show it for the
// plain-C++ logic as their WaitCursorHost.
WaitCursorHost& ApplicationWaitCursor();
