/*
 * The handler records the first signal and wakes the event loop through a pipe. The loop drains it
 * with TakeSignal, and EndBy finally ends the process by that signal.
 */
#include "app/TerminationSignals.h"

#include "archive/CleanupOnSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace TerminationSignals {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

int g_pipe[2] = {-1, -1};
std::atomic<int> g_received{0};

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

void Handle(int signal) {
    int expected = 0;
    // The exchange succeeds only while g_received is 0, so the first signal is kept and a later
    // one takes the abrupt way out.
    if (!g_received.compare_exchange_strong(expected, signal))
        CleanupOnSignal::RemoveRegisteredAndRaise(signal);
    // write may change errno under the code that was interrupted.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // The pipe does not block; when it is full a byte is waiting already.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

bool Install() {
    // The pipe exists before any handler can write to it, and a repeated Install reuses it.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    struct sigaction action {};
    action.sa_handler = Handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) {
        struct sigaction previous {};
        // Under nohup, for example, SIGHUP arrives ignored; a handler would undo that.
        if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
    return true;
}

int GetDescriptor() { return g_pipe[0]; }

int TakeSignal() {
    unsigned char bytes[64];
    // The read end does not block, so the loop stops once the pipe is empty. The bytes are
    // discarded; g_received holds the answer.
    while (g_pipe[0] >= 0 && ::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    return g_received.load();
}

int GetReceived() { return g_received.load(); }

void EndBy(int signal) {
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    // While blocked, the raised signal would merely stay pending.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // Reached only if raise returns. The status follows the shell convention: SIGTERM, 15, gives
    // 143.
    std::_Exit(128 + signal);
}

}  // namespace TerminationSignals
