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
    char path[PATH_MAX] = {};
};

Slot g_slots[kSlots];
// Set once a handler has begun to walk the table; from then on no slot is written again.
std::atomic<bool> g_removing{false};
// Threads inside a CreationScope.
std::atomic<int> g_creating{0};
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
    for (int waited = 0; g_creating.load() > 0 && waited < kCreationWaitSteps; ++waited)
        ::nanosleep(&step, nullptr);
    for (Slot& slot : g_slots) {
        if (slot.state.load() != kReady) continue;
        struct stat status {};
        if (::lstat(slot.path, &status) == 0 && status.st_dev == slot.device && status.st_ino == slot.inode)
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
