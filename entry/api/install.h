// One whole installation, from the first question to the service to the saved sign-in.
#pragma once

#include "api/approval.h"
#include "api/status.h"
#include "utility/progress.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace api
{
    // Room the volume must have beyond the release itself.
    inline constexpr std::uint64_t install_headroom_bytes = 134'217'728;

    struct install_result
    {
        std::wstring version;       // the installed release's version
        bool signin_saved = false;  // the approval's sign-in was stored for the launcher
    };

    // What the program wires to the platform and the tests replace.
    struct install_hooks
    {
        browser_opener open_browser;                               // empty: utility::open_in_browser
        std::filesystem::path flatpak_marker = "/.flatpak-info";  // present: no desktop integration
        approval_pacing pacing;
    };

    // Runs on the job worker. Every failure is an exception whose text the user sees; a failure before
    // the launcher is in place leaves neither the download nor a folder this run created.
    install_result install(std::atomic<bool>& cancel, bool shortcut, const std::filesystem::path& folder,
                           const utility::progress_fn& progress,
                           const install_hooks& hooks = {});
}
