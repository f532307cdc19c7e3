// Waiting for a program we started, so that none is left behind unreaped.
#pragma once

#include <cerrno>
#include <sys/types.h>
#include <sys/wait.h>

namespace utility
{
    // Waits for the child to end, again after a signal cuts the wait short (a signal delivered to the
    // waiting thread must not leave the child unreaped); its wait status goes into `status`. False
    // when it cannot be waited for, with `status` left as it was.
    inline bool wait_for_child(pid_t child, int& status)
    {
        for (;;)
        {
            if (::waitpid(child, &status, 0) == child)
                return true;
            if (errno != EINTR)
                return false;
        }
    }
}
