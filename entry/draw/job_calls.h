// The calls the window's two worker threads make into the workflow, gathered in one record so the
// window depends on their shapes only. The program uses real_job_calls(); tests hand in stand-ins.
#pragma once

#include "api/install.h"
#include "utility/progress.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

namespace draw
{
    struct job_calls
    {
        // Runs a whole installation; reads the cancel flag; throws on failure.
        std::function<api::install_result(std::atomic<bool>& cancel, bool desktop_shortcut,
                                          const std::filesystem::path& folder, const utility::progress_fn& progress)>
            install;
        // Runs a whole uninstallation; throws on failure.
        std::function<void(bool erase_data, const utility::progress_fn& progress)> uninstall;
        // Asks for the newest launcher version; empty when none is offered; throws on failure.
        std::function<std::wstring(std::atomic<bool>& cancel)> fetch_latest_version;
        // Starts the installed launcher; true when it started.
        std::function<bool(const std::filesystem::path& launcher)> launch;
    };

    // The workflow itself: the install driver, the uninstaller, the version query, the launcher start.
    job_calls real_job_calls();
}
