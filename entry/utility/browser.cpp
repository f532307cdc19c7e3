#include "utility/browser.h"

#include "config/build_settings.h"
#include "utility/child_wait.h"
#include "utility/failure.h"

#include <cerrno>
#include <chrono>
#include <regex>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace utility
{
    namespace
    {
        // xdg-open normally hands the address to a running desktop service and exits at once; when it
        // starts the browser itself it may stay until the browser closes, so its verdict is awaited
        // only this long before the page counts as opened.
        constexpr auto verdict_wait = std::chrono::milliseconds(2000);
        constexpr auto verdict_poll = std::chrono::milliseconds(20);

        // Reaps a child that outlived the wait, so it never lingers as a zombie.
        void reap_later(pid_t child)
        {
            std::thread([child] {
                int status = 0;
                wait_for_child(child, status);
            }).detach();
        }
    }

    std::string approval_page_address(const std::string& session_id)
    {
        static const std::regex id_form("[A-Za-z0-9_-]{43}");
        ensure(std::regex_match(session_id, id_form), "Invalid installer approval.");
        return std::string(config::build::service_web_address) + "/account?launcher=" + session_id;
    }

    bool open_in_browser(const std::string& address)
    {
        // Anything but an https address (an option word, a file, another scheme) is never handed on.
        if (address.rfind("https://", 0) != 0 || address.find_first_of("\r\n") != std::string::npos)
            return false;

        posix_spawn_file_actions_t actions;
        if (posix_spawn_file_actions_init(&actions) != 0)
            return false;
        // Our sockets and files stay ours; the browser only needs the standard streams.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);

        std::string program = "xdg-open";
        std::string argument = address;
        char* arguments[] = {program.data(), argument.data(), nullptr};
        pid_t child = -1;
        const int spawned = posix_spawnp(&child, "xdg-open", &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return false;

        const auto until = std::chrono::steady_clock::now() + verdict_wait;
        for (;;)
        {
            int status = 0;
            const pid_t done = waitpid(child, &status, WNOHANG);
            if (done == child)
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (done < 0 && errno != EINTR)
                return false;
            if (std::chrono::steady_clock::now() >= until)
            {
                reap_later(child);
                return true;
            }
            std::this_thread::sleep_for(verdict_poll);
        }
    }
}
