// Folders only this user can change: the setup makes its own that way, whatever the umask, and
// installs only into such folders.
#pragma once

#include <filesystem>
#include <system_error>

namespace utility
{
    // Creates the folder and its missing parents with mode 0755 under the umask: never group or
    // other write, even with umask 0 (std::filesystem::create_directories asks for 0777). Existing
    // folders are left as they are. The throwing form raises the library's "cannot create
    // directories" error, as create_directories does.
    void create_folders(const std::filesystem::path& folder);
    void create_folders(const std::filesystem::path& folder, std::error_code& error);

    // Throws failure("Another user can change this folder. Choose a folder only you can write to.")
    // when the folder, or an existing folder above it (by name, and once more with links resolved),
    // belongs to a user other than this one or root, or is writable by others or by a group other
    // than this user's primary group without the sticky bit.
    void refuse_shared_folders(const std::filesystem::path& folder);
}
