// Creating the setup's folders so that no other user can write to them, whatever the umask.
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
}
