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
    // belongs to a user other than this one or root, or, without the sticky bit, lets someone else
    // write to it: others, a group other than this user's private group (by the mode bits or the
    // access ACL), or a named user other than this one or root in the access ACL.
    void refuse_shared_folders(const std::filesystem::path& folder);

    // Throws failure("Invalid text in the server response.") when the installation record could not
    // name the folder: its name holds an encoded surrogate or a NUL, or the nearest existing folder,
    // links resolved, has a name that is not UTF-8 or holds one. A name that is not UTF-8 at all
    // throws the library's conversion error, as utf8_of_path does.
    void refuse_unrecordable_folder(const std::filesystem::path& folder);
}
