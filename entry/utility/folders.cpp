#include "utility/folders.h"

#include <cerrno>
#include <sys/stat.h>

namespace utility
{
    namespace
    {
        constexpr mode_t folder_mode = 0755;
        constexpr mode_t shared_write = S_IWGRP | S_IWOTH;

        // A default ACL on the parent can grant what the umask would have taken away; the folder
        // was made by us a moment ago, so its mode is ours to correct.
        void drop_shared_write(const std::filesystem::path& folder)
        {
            struct stat info{};
            if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & shared_write))
                ::chmod(folder.c_str(), info.st_mode & 07777 & ~shared_write);
        }
    }

    void create_folders(const std::filesystem::path& folder, std::error_code& error)
    {
        error.clear();
        std::filesystem::path at;
        for (const std::filesystem::path& part : folder)
        {
            at /= part;
            if (part.empty())
                continue;  // the empty last element of a trailing slash
            if (::mkdir(at.c_str(), folder_mode) == 0)
            {
                drop_shared_write(at);
                continue;
            }
            const int failed = errno;
            struct stat info{};
            if (failed == EEXIST && ::stat(at.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                continue;
            error = std::error_code(failed == EEXIST ? ENOTDIR : failed, std::generic_category());
            return;
        }
    }

    void create_folders(const std::filesystem::path& folder)
    {
        std::error_code error;
        create_folders(folder, error);
        if (error)
            throw std::filesystem::filesystem_error("cannot create directories", folder, error);
    }
}
