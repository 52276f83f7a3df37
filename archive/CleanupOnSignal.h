// Files to remove when a signal ends the process: a fixed table that a signal handler can walk
// without taking locks or memory, and the handlers of the command-line tool that walk it.
#pragma once

#include <signal.h>
#include <filesystem>

namespace CleanupOnSignal {

// How many paths can be registered at once; Register fails beyond that.
inline constexpr int kSlots = 256;

// Marks the file now at `path` (an absolute path, or one relative to a working directory that
// does not change) for removal on a fatal signal. The file is told apart by its device and inode
// taken here, so a file that took the name later is left alone. Gives the slot for Unregister,
// or -1 when the file cannot be examined, the path is too long or every slot is taken (the
// caller goes on; only the clean-up on a signal is lost).
int Register(const std::filesystem::path& path);
// Marks for removal the name `path` (as Register takes it) that the file open at `descriptor` is about to be
// given (a link of an unnamed file): no call on the disk here; the handler compares what then has the name
// with the open file, so nothing but that file is ever removed. The descriptor must stay open until
// Unregister. Register first, then link inside a LinkScope: a signal before the link finds nothing to remove,
// one after it removes the file. -1 as Register gives it.
int RegisterOpenFile(const std::filesystem::path& path, int descriptor);
// Forgets a slot from Register (-1 is ignored). Call it before the file is renamed into place
// and after it was removed or renamed on every other path.
void Unregister(int slot);

// Removes every registered file, then lets `signal` take its default action (the process ends).
// Safe to call from a signal handler.
void RemoveRegisteredAndRaise(int signal);

// Installs RemoveRegisteredAndRaise as the handler of SIGINT, SIGTERM, SIGHUP and SIGPIPE, so
// that the process still ends as the signal says (a reader that closed a pipe ends the writer
// quietly) but leaves no registered file behind. A signal the process started with ignored
// (nohup, a background job) stays ignored.
void InstallHandlers();

// Holds off a fatal signal's clean-up while a file is created and registered, so that no
// signal finds it made but not registered yet: the signals are blocked in this thread for the
// life of the object, and a handler that runs in another thread meanwhile waits for its end.
class CreationScope {
public:
    CreationScope();
    CreationScope(const CreationScope&) = delete;
    CreationScope& operator=(const CreationScope&) = delete;
    ~CreationScope();

private:
    sigset_t m_previousMask;
};

// Counts a registered file's link in the making, so that a handler in another thread waits for it
// before it walks the table, without the two calls that block the signals: a handler that runs
// in this thread meanwhile does not wait for itself. For files registered with RegisterOpenFile
// before they are linked.
class LinkScope {
public:
    LinkScope();
    LinkScope(const LinkScope&) = delete;
    LinkScope& operator=(const LinkScope&) = delete;
    ~LinkScope();
};

// Registers a path for as long as the object lives.
class Registration {
public:
    Registration() = default;
    explicit Registration(const std::filesystem::path& path) : m_slot(Register(path)) {}
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { Release(); }
    // Registers `path` instead of what was registered before.
    void Assign(const std::filesystem::path& path) {
        Release();
        m_slot = Register(path);
    }
    // Registers the name an open file is about to be given (RegisterOpenFile) instead.
    void AssignOpenFile(const std::filesystem::path& path, int descriptor) {
        Release();
        m_slot = RegisterOpenFile(path, descriptor);
    }
    // Unregisters now, before the file is renamed into place.
    void Release() {
        Unregister(m_slot);
        m_slot = -1;
    }

private:
    int m_slot = -1;
};

}  // namespace CleanupOnSignal
