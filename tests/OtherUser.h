// Runs a piece of a test as another user, in a forked child, for what root is allowed to do anyway.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include <vector>

struct TestUser {
    uid_t user;
    gid_t group;
    std::vector<gid_t> groups;  // the supplementary groups
};

// Whether this process may become another user (it runs as root).
inline bool CanSwitchUser() { return ::geteuid() == 0; }

// The child's result from `body` (0 for success by convention), or -1 when the child could not
// become `who` or did not exit normally.
inline int RunAsUser(const TestUser& who, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(who.groups.size(), who.groups.data()) != 0 ||
            ::setresgid(who.group, who.group, who.group) != 0 ||
            ::setresuid(who.user, who.user, who.user) != 0)
            ::_exit(125);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) == 125 ? -1 : WEXITSTATUS(status);
}
