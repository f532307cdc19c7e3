// Status texts of the installation. The busy screen lights its step rows by matching the current
// status against them by prefix, so they are spelled in one place.
#pragma once

namespace api
{
    inline constexpr wchar_t status_checking[] = L"Checking for the latest release\u2026";
    inline constexpr wchar_t status_approve[] = L"Approve Setup in your browser.";
    inline constexpr wchar_t status_match_code[] = L"\nMatch this code: ";  // followed by the 8-character code
    inline constexpr wchar_t status_downloading[] = L"Downloading Norla Launcher\u2026";
    inline constexpr wchar_t status_verifying[] = L"Verifying your download\u2026";
    inline constexpr wchar_t status_placing[] = L"Putting Norla in place\u2026";
    inline constexpr wchar_t status_installed[] = L"Norla is installed. It's in your app menu.";
}
