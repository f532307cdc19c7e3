// Opening a service page in the user's default browser.
#pragma once

#include <string>

namespace utility
{
    // The service's account page for one approval session. The session id must already have passed
    // the approval's form check; it is checked again here because it becomes part of a command line.
    // Throws failure("Invalid installer approval.") for any other id.
    std::string approval_page_address(const std::string& session_id);

    // Hands the address to xdg-open as its one argument (no shell) and waits briefly for its verdict.
    // True when xdg-open accepted the address or is still busy handing it to the browser; false when
    // it is missing, cannot start or reports failure. Only https addresses are opened.
    bool open_in_browser(const std::string& address);
}
