#include "utility/desktop_database.h"

#include "utility/child_wait.h"
#include "utility/layout.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

namespace utility
{
    namespace
    {
        // The tool's chatter has no reader: the setup has no terminal.
        bool silence_output(posix_spawn_file_actions_t& actions)
        {
            return posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                   posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0;
        }
    }

    void refresh_desktop_database() noexcept
    {
        try
        {
            std::string folder = app_menu_entry_path().parent_path().string();
            char program[] = "update-desktop-database";
            char* const arguments[] = {program, folder.data(), nullptr};

            posix_spawn_file_actions_t actions;
            if (posix_spawn_file_actions_init(&actions) != 0)
                return;
            pid_t child = 0;
            const bool started = silence_output(actions) &&
                                 posix_spawnp(&child, program, &actions, nullptr, arguments, environ) == 0;
            posix_spawn_file_actions_destroy(&actions);
            // Not started means the tool is not installed; the menu then rescans on its own schedule.
            if (started)
            {
                int status = 0;
                wait_for_child(child, status);
            }
        }
        catch (...)
        {
            // The refresh is a courtesy to the desktop; nothing about it may fail an installation.
        }
    }
}
