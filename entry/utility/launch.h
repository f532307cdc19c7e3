// Starting the installed launcher, detached from the setup.
#pragma once

#include <filesystem>

namespace utility
{
    // Starts the executable in a session of its own, in its own folder, with descriptors 0 to 2 only and
    // no blocked signals, retrying for about two seconds while the file is still open for writing.
    // Returns whether it started; the outcome is logged either way. Never throws for a failed start.
    bool launch_launcher(const std::filesystem::path& executable);
}
