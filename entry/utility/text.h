// Conversion between the wide status texts (UTF-32) and the UTF-8 text of labels, files and the wire.
#pragma once

#include <filesystem>
#include <string>

namespace utility
{
    // The sentence for any text that is not well-formed UTF-8.
    inline constexpr char invalid_text_sentence[] = "Invalid text in the server response.";

    // Throws failure("Setup could not display its status.") for a code point above U+10FFFF.
    std::string to_utf8(const std::wstring& text);
    // Throws failure("Invalid text in the server response.") for anything but well-formed UTF-8.
    std::wstring to_wide(const std::string& text);
    // Like to_wide, but gives an empty text instead of throwing.
    std::wstring to_wide_or_empty(const std::string& text) noexcept;

    // Folder texts and paths. The standard library's own wide forms of a path (a path made from a
    // wstring, path::wstring) convert in the C locale and throw on any non-ASCII name, even valid
    // UTF-8, so paths are built from and read as their UTF-8 bytes, checked with the codec above.
    //
    // The path of a UTF-8 folder text; throws to_wide's failure when the text is not UTF-8.
    std::filesystem::path path_of_utf8(const std::string& text);
    // The UTF-8 text of a path. A name that is not UTF-8 throws the library's filesystem_error
    // "Cannot convert character sequence", the error its own wide conversion reports.
    std::string utf8_of_path(const std::filesystem::path& path);
}
