// Conversion between the wide status texts (UTF-32) and the UTF-8 text of labels, files and the wire.
#pragma once

#include <string>

namespace utility
{
    // Throws failure("Setup could not display its status.") for a code point above U+10FFFF.
    std::string to_utf8(const std::wstring& text);
    // Throws failure("Invalid text in the server response.") for anything but well-formed UTF-8.
    std::wstring to_wide(const std::string& text);
    // Like to_wide, but gives an empty text instead of throwing.
    std::wstring to_wide_or_empty(const std::string& text) noexcept;
}
