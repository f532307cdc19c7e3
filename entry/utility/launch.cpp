#include "utility/launch.h"

#include "utility/logger.h"
#include "utility/sleep.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <string>

extern char** environ;

namespace utility
{
    namespace
    {
        constexpr int busy_attempts = 20;                 // starts tried while the file is still being written
        constexpr std::chrono::milliseconds busy_pause{100};  // between them

        // Own folder, descriptors 0 to 2 only, a new session and no blocked signals, so the launcher
        // outlives the setup and inherits nothing of its state. Any failing step is reported as EINVAL.
        int prepare(posix_spawn_file_actions_t& actions, posix_spawnattr_t& attributes, const std::string& folder,
                    const sigset_t& no_signals)
        {
            const bool ready = posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0 &&
                               posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
                               posix_spawnattr_setsigmask(&attributes, &no_signals) == 0 &&
                               posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK) == 0;
            return ready ? 0 : EINVAL;
        }

        // Right after installation the new file may still be open for writing somewhere (ETXTBSY).
        int spawn_retrying(pid_t& child, std::string& program, const posix_spawn_file_actions_t& actions,
                           const posix_spawnattr_t& attributes)
        {
            char* const arguments[] = {program.data(), nullptr};
            for (int attempt = 0; attempt < busy_attempts; ++attempt)
            {
                const int result = posix_spawn(&child, program.c_str(), &actions, &attributes, arguments, environ);
                if (result != ETXTBSY)
                    return result;
                sleep_fully(busy_pause);
            }
            return ETXTBSY;
        }

        std::string error_text(int code)
        {
            char buffer[256];
            return strerror_r(code, buffer, sizeof buffer);  // the GNU form returns the text
        }
    }

    bool launch_launcher(const std::filesystem::path& executable)
    {
        std::string program = executable.string();
        const std::string folder = executable.parent_path().string();
        sigset_t no_signals;
        sigemptyset(&no_signals);

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        int result = EINVAL;
        pid_t child = 0;
        if (posix_spawn_file_actions_init(&actions) == 0)
        {
            if (posix_spawnattr_init(&attributes) == 0)
            {
                result = prepare(actions, attributes, folder, no_signals);
                if (result == 0)
                    result = spawn_retrying(child, program, actions, attributes);
                posix_spawnattr_destroy(&attributes);
            }
            posix_spawn_file_actions_destroy(&actions);
        }

        if (result != 0)
        {
            global_logger->write(4, "Couldn't start Norla Launcher: %s", error_text(result).c_str());
            return false;
        }
        global_logger->write(1, "Started Norla Launcher (process %d).", static_cast<int>(child));
        return true;
    }
}
