// Tells the desktop that the user's applications folder changed.
#pragma once

namespace utility
{
    // Runs "update-desktop-database <data>/applications" from PATH with umask 022, whatever the
    // setup's own, and waits for it. A missing or failing tool is not an error: the menu then
    // catches up on its own.
    void refresh_desktop_database() noexcept;
}
