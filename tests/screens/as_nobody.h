// Runs a check as the unprivileged user in a forked child, since the suite runs as root and root
// may write anywhere. The child's answer comes back as text.
#pragma once

#include "core/child_process.h"

#include <unistd.h>

namespace screens_test
{
    inline std::string as_nobody(const std::function<std::string()>& check)
    {
        return testing_support::run_as_nobody(check);
    }

    inline bool running_as_root() { return geteuid() == 0; }
}
