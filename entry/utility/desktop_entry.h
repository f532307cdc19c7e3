// The freedesktop entry that puts the installed launcher in the app menu and, when chosen, on the desktop.
#pragma once

#include <filesystem>
#include <string>

namespace utility
{
    // Doubles every backslash; throws failure("The installation path can't contain line breaks.") for a
    // carriage return or line feed. Other bytes are kept as they are.
    std::string escape_desktop_value(const std::string& value);

    // The whole Exec value for a program path: quoted, with \ " ` $ escaped and % doubled inside the
    // quotes, then escaped once more as a key-file value. The launcher takes no field codes.
    std::string quote_exec(const std::string& program);

    // Writes the ten-line entry for the launcher to the entry file (mode 0755, replaced atomically).
    // A line break in any of the paths fails before anything is written.
    void write_desktop_entry(const std::filesystem::path& launcher, const std::filesystem::path& entry);

    // Throws the sentence the writer would give later when this user cannot write to a folder that is
    // to receive a desktop file (or, where it is missing, to the nearest folder above it that exists):
    // "Could not create the app menu entry." for the app menu's and the icon's folders and, with the
    // shortcut, the Desktop folder.
    void check_desktop_folders(bool shortcut);
}
