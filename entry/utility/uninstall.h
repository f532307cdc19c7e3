// Removing the installed launcher, its shortcuts and, when asked, the user's worlds and settings.
#pragma once

#include "utility/progress.h"

namespace utility
{
    // Status texts of an uninstallation, in the order they are reported (each with percent -1).
    inline constexpr const wchar_t* removing_app_status = L"Removing the app\u2026";
    inline constexpr const wchar_t* removing_shortcuts_status = L"Removing shortcuts\u2026";
    inline constexpr const wchar_t* deleting_data_status = L"Deleting worlds and settings\u2026";

    // Removes what an installation put in place, stopping at the first error with a failure sentence;
    // what was removed before stays removed and the installation record stays until the very end, so
    // the run can be repeated. erase_data also deletes <data>/Norla with everything in it.
    void uninstall(bool erase_data, const progress_fn& progress);
}
