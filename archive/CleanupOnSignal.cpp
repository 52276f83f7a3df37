#include "archive/CleanupOnSignal.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace CleanupOnSignal {
namespace {

enum SlotState : int { kFree, kClaimed, kReady };

struct Slot {
    std::atomic<int> state{kFree};
    dev_t device = 0;
    ino_t inode = 0;
    // Open file whose identity the handler reads at the time, or -1 when `device` and `inode`
    // were taken at registration.
    int descriptor = -1;
    char path[PATH_MAX] = {};
};

Slot g_slots[kSlots];
// Set once a handler has begun to walk the table; from then on no slot is written again.
std::atomic<bool> g_removing{false};
// Threads inside a CreationScope or a LinkScope.
std::atomic<int> g_creating{0};
// This thread's LinkScopes: a handler that interrupts one of them does not wait for it. Read in
// the handler: the archive room is linked into the programs, whose thread-local storage is
// reached without a call.
thread_local int t_linking = 0;
// How long a handler waits for files being created to be registered, in steps of 1 ms.
constexpr int kCreationWaitSteps = 5000;

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

void HandleSignal(int signal) { RemoveRegisteredAndRaise(signal); }

sigset_t HandledSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kHandledSignals) sigaddset(&set, signal);
    return set;
}

}  // namespace

CreationScope::CreationScope() {
    const sigset_t handled = HandledSignals();
    ::pthread_sigmask(SIG_BLOCK, &handled, &m_previousMask);
    g_creating.fetch_add(1);
    // A handler in another thread that began before this scope did may already have walked the
    // table: a file made now would outlive the process. Either this thread sees the handler's
    // flag or the handler sees this thread in the count and waits; on the flag this thread lets
    // the handler go on and waits with it for the end of the process.
    if (g_removing.load()) {
        g_creating.fetch_sub(1);
        while (true) ::pause();
    }
}

LinkScope::LinkScope() {
    ++t_linking;
    g_creating.fetch_add(1);
    // As in CreationScope: a handler that already walked the table would not see the link.
    if (g_removing.load()) {
        g_creating.fetch_sub(1);
        while (true) ::pause();
    }
}

LinkScope::~LinkScope() {
    g_creating.fetch_sub(1);
    --t_linking;
}

CreationScope::~CreationScope() {
    g_creating.fetch_sub(1);
    ::pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
}

int Register(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return -1;
    const std::string& text = absolute.native();
    if (text.size() >= PATH_MAX) return -1;
    struct stat status {};
    if (::lstat(text.c_str(), &status) != 0) return -1;
    for (int index = 0; index < kSlots; ++index) {
        Slot& slot = g_slots[index];
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kClaimed)) continue;
        slot.device = status.st_dev;
        slot.inode = status.st_ino;
        slot.descriptor = -1;
        std::memcpy(slot.path, text.c_str(), text.size() + 1);
        slot.state.store(kReady);
        return index;
    }
    return -1;
}

int RegisterOpenFile(const std::filesystem::path& path, int descriptor) {
    if (descriptor < 0) return -1;
    std::error_code error;
    // Only a relative path costs a look at the working directory.
    const std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::absolute(path, error);
    if (error) return -1;
    const std::string& text = absolute.native();
    if (text.size() >= PATH_MAX) return -1;
    for (int index = 0; index < kSlots; ++index) {
        Slot& slot = g_slots[index];
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kClaimed)) continue;
        slot.descriptor = descriptor;
        std::memcpy(slot.path, text.c_str(), text.size() + 1);
        slot.state.store(kReady);
        return index;
    }
    return -1;
}

void Unregister(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    g_slots[slot].state.store(kClaimed);
    // A handler that is walking the table may be reading this slot's path; the process ends
    // with that handler, so this thread waits for that instead of freeing the slot under it.
    while (g_removing.load()) ::pause();
    g_slots[slot].state.store(kFree);
}

void RemoveRegisteredAndRaise(int signal) {
    g_removing.store(true);
    // A thread that is creating a file cannot be the one running this: it blocks the signals.
    const timespec step{0, 1000000};
    // Nor can one in a LinkScope: this thread's own scope, if it interrupted one, is not waited for.
    for (int waited = 0; g_creating.load() > t_linking && waited < kCreationWaitSteps; ++waited)
        ::nanosleep(&step, nullptr);
    for (Slot& slot : g_slots) {
        if (slot.state.load() != kReady) continue;
        dev_t device = slot.device;
        ino_t inode = slot.inode;
        if (slot.descriptor >= 0) {
            struct stat open {};
            if (::fstat(slot.descriptor, &open) != 0) continue;
            device = open.st_dev;
            inode = open.st_ino;
        }
        struct stat status {};
        if (::lstat(slot.path, &status) == 0 && status.st_dev == device && status.st_ino == inode)
            ::unlink(slot.path);
    }
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    ::raise(signal);
    // Inside the handler the signal is blocked; letting it through ends the process here.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::_exit(128 + signal);
}

void InstallHandlers() {
    struct sigaction action {};
    action.sa_handler = HandleSignal;
    sigemptyset(&action.sa_mask);
    // A second signal waits until the first one's clean-up is done.
    for (int signal : kHandledSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : kHandledSignals) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace CleanupOnSignal
