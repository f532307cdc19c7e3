// Runs a piece of a test in a forked child, for what must not touch the test process itself:
// another user id, a resource limit, a private mount namespace.
#pragma once

#include "utility/child_wait.h"
#include "utility/file_io.h"

#include <functional>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support
{
    // The body returns "" on success or a description of what went wrong; an exception counts as
    // a failure with its text. Gives the child's description, or how it died.
    inline std::string run_in_child(const std::function<std::string()>& body)
    {
        int channel[2];
        if (pipe(channel) != 0)
            return "pipe failed";
        const pid_t child = fork();
        if (child < 0)
            return "fork failed";
        if (child == 0)
        {
            close(channel[0]);
            std::string result;
            try
            {
                result = body();
            }
            catch (const std::exception& error)
            {
                result = std::string("exception: ") + error.what();
            }
            catch (...)
            {
                result = "unknown exception";
            }
            utility::write_all(channel[1], result.data(), result.size());
            _exit(0);
        }
        close(channel[1]);
        std::string result;
        utility::read_up_to(channel[0], result);
        close(channel[0]);
        int status = 0;
        utility::wait_for_child(child, status);
        if (WIFSIGNALED(status))
            return result + " [child killed by signal " + std::to_string(WTERMSIG(status)) + "]";
        return result;
    }

    // The unprivileged account that permission tests run as when the suite runs as root.
    constexpr uid_t nobody = 65534;

    // Gives up root for good, for a child's part of a test: no supplementary groups (root's own
    // would still open group-readable files), then the user's id as group and user. False when a
    // step failed. Needs root.
    inline bool become_user(uid_t user)
    {
        return setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0;
    }

    // Runs the body in a child as an ordinary user, since root ignores permission bits: as nobody
    // when the suite runs as root, as itself otherwise.
    inline std::string run_as_nobody(const std::function<std::string()>& body)
    {
        return run_in_child([&]() -> std::string {
            if (geteuid() == 0 && !become_user(nobody))
                return "could not drop to the unprivileged user";
            return body();
        });
    }
}
