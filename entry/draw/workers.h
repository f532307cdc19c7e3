// The calls the window's two worker threads make into the workflow, gathered in one record so the
// window depends on their shapes only. The program uses real_job_calls(); tests hand in stand-ins.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

namespace draw
{
    // The status callback of a job: wide status text and percent (-1 indeterminate, else 0 to 100).
    using progress_callback = std::function<void(const std::wstring&, int)>;

    // What an installation returns to its worker.
    struct installed
    {
        std::wstring version;
        bool signin_saved = false;
    };

    struct job_calls
    {
        // Runs a whole installation; reads the cancel flag; throws on failure.
        std::function<installed(std::atomic<bool>& cancel, bool desktop_shortcut,
                                const std::filesystem::path& folder, const progress_callback& progress)>
            install;
        // Runs a whole uninstallation; throws on failure.
        std::function<void(bool erase_data, const progress_callback& progress)> uninstall;
        // Asks for the newest launcher version; empty when none is offered; throws on failure.
        std::function<std::wstring(std::atomic<bool>& cancel)> fetch_latest_version;
        // Starts the installed launcher; true when it started.
        std::function<bool(const std::filesystem::path& launcher)> launch;
    };

    // The workflow itself: the install driver, the uninstaller, the version query, the launcher start.
    job_calls real_job_calls();
}
