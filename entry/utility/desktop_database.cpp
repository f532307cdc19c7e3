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
            // The tool writes mimeinfo.cache with the umask it inherits: under a user's umask 000 the
            // cache would be writable by everyone, so the tool gets 022 whatever the setup runs with.
            // The process's own umask is never changed (other threads create files meanwhile), and
            // posix_spawn cannot set one for the child, so a shell sets it and then becomes the tool,
            // looked up on PATH. The folder is an argument of the shell, never part of its script.
            char shell[] = "/bin/sh";
            char option[] = "-c";
            char script[] = "umask 022 && exec update-desktop-database \"$1\"";
            char program[] = "update-desktop-database";  // the script's $0, in the shell's messages
            char* const arguments[] = {shell, option, script, program, folder.data(), nullptr};

            posix_spawn_file_actions_t actions;
            if (posix_spawn_file_actions_init(&actions) != 0)
                return;
            pid_t child = 0;
            const bool started = silence_output(actions) &&
                                 posix_spawn(&child, shell, &actions, nullptr, arguments, environ) == 0;
            posix_spawn_file_actions_destroy(&actions);
            // A tool that is not installed ends the shell with 127; the menu then rescans on its own schedule.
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
