// The application's wait cursor: what shows it, and the one class that holds a level of it.
#pragma once

// Shows the wait cursor by levels: each BeginWaitCursor adds one, each EndWaitCursor takes one
// away, and the cursor shows while any level is held. Calls come in pairs.
class WaitCursorHost {
public:
    virtual ~WaitCursorHost() = default;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
};

// Holds one level of a host's wait cursor for a scope, given back on every path.
class ScopedWaitCursor {
public:
    explicit ScopedWaitCursor(WaitCursorHost& host) : m_host(&host) { m_host->BeginWaitCursor(); }
    ScopedWaitCursor(const ScopedWaitCursor&) = delete;
    ScopedWaitCursor& operator=(const ScopedWaitCursor&) = delete;
    ~ScopedWaitCursor() { Release(); }

    // Gives the level back before the scope ends (e.g. before a dialog waits for the user).
    void Release() {
        if (m_host) m_host->EndWaitCursor();
        m_host = nullptr;
    }

private:
    WaitCursorHost* m_host;
};
