// The desktop's signals to end: the first one waits on the pipe for the event loop, a second
// one ends the process at once and still removes the registered files.
#include "app/TerminationSignals.h"

#include "archive/CleanupOnSignal.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(TerminationSignals, TheFirstSignalWaitsForTheLoopASecondOneEndsTheProcess) {
    TempDir dir;
    WriteBytes(dir / "temporary", "t");
    const pid_t child = fork();
    if (child == 0) {
        if (!TerminationSignals::Install() || TerminationSignals::GetReceived() != 0) _exit(10);
        CleanupOnSignal::Register(dir / "temporary");
        raise(SIGTERM);
        pollfd ready{TerminationSignals::GetDescriptor(), POLLIN, 0};
        if (poll(&ready, 1, 0) != 1) _exit(11);
        if (TerminationSignals::TakeSignal() != SIGTERM) _exit(12);
        if (poll(&ready, 1, 0) != 0) _exit(13);  // the pipe was emptied
        raise(SIGHUP);
        _exit(14);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP)
        << (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : "");
    EXPECT_FALSE(std::filesystem::exists(dir / "temporary"));
}

TEST(TerminationSignals, EndByEndsTheProcessAsTheSignalDoes) {
    const pid_t child = fork();
    if (child == 0) {
        TerminationSignals::Install();
        raise(SIGINT);
        TerminationSignals::EndBy(TerminationSignals::TakeSignal());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
}

}  // namespace
