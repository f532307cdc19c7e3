// Reads the X display's CLIPBOARD selection as UTF-8 text, as a user's paste would, from a
// connection of its own. Kept apart because Xlib's macros clash with GoogleTest's names.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace testing_support
{
    // The text the selection's owner hands over; nothing when no owner answers within the timeout.
    std::optional<std::string> read_clipboard(std::chrono::milliseconds timeout);
}
