// Holds one level of a host's wait cursor for a scope, released on every path.
#pragma once

// Host is anything with BeginWaitCursor and EndWaitCursor (DocumentHost, StartupHost).
template <class Host>
class ScopedWaitCursor {
public:
    explicit ScopedWaitCursor(Host& host) : m_host(host) { m_host.BeginWaitCursor(); }
    ScopedWaitCursor(const ScopedWaitCursor&) = delete;
    ScopedWaitCursor& operator=(const ScopedWaitCursor&) = delete;
    ~ScopedWaitCursor() { m_host.EndWaitCursor(); }

private:
    Host& m_host;
};
