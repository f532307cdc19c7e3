// Process entry of Norla Setup: the log, the settings, one setup per user, the command line, the
// window and its main loop, and the report of a fatal error.
#include "config/config.h"
#include "draw/platform/sdl.h"
#include "draw/window.h"
#include "startup.h"

#include <cstdio>
#include <exception>
#include <optional>

namespace
{
    // Standard error and a message box: the setup is usually started without a terminal.
    int report_fatal(const char* text)
    {
        std::fprintf(stderr, "Norla Setup: %s\n", text);
        draw::platform::show_error_box("Norla Launcher", text);
        return 1;
    }
}

int main(int argc, char** argv)
{
    open_log_file();
    config::settings->load();

    std::optional<instance_guard> guard;
    std::optional<draw::c_window> window;
    try
    {
        guard.emplace();
        window.emplace();
        const bool uninstall = uninstall_mode_from(argc, argv);
        window->open(uninstall);
        if (!uninstall)
            window->ask();
        const int status = window->run();
        window.reset();  // joins the workers before the guard lets another setup start
        return status;
    }
    catch (const std::exception& error)
    {
        window.reset();
        return report_fatal(error.what());
    }
    catch (...)
    {
        window.reset();
        return report_fatal("Setup stopped because of an unexpected problem.");
    }
}
