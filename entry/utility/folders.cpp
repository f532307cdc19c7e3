#include "utility/folders.h"

#include "utility/failure.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace utility
{
    namespace fs = std::filesystem;

    namespace
    {
        constexpr mode_t folder_mode = 0755;
        constexpr mode_t shared_write = S_IWGRP | S_IWOTH;
        constexpr const char shared_folder_error[] =
            "Another user can change this folder. Choose a folder only you can write to.";

        // Another user can replace what this folder holds: they own it, or they may write to it and
        // the sticky bit does not stop them renaming our files. Root and the user's own primary group
        // (a user-private group on most systems) are trusted.
        bool others_can_change(const struct stat& info)
        {
            if (info.st_uid != ::geteuid() && info.st_uid != 0)
                return true;
            if (info.st_mode & S_ISVTX)
                return false;
            return (info.st_mode & S_IWOTH) || ((info.st_mode & S_IWGRP) && info.st_gid != ::getegid());
        }

        // Every existing folder from this path up to "/". Entries that do not exist yet, and links
        // (only root-owned ones get this far), are skipped: the folders they lead to are walked on
        // their own, from the canonical form.
        void refuse_shared_chain(const fs::path& path)
        {
            for (fs::path at = path;;)
            {
                struct stat info{};
                if (::lstat(at.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                    ensure(!others_can_change(info), shared_folder_error);
                fs::path parent = at.parent_path();
                if (at == at.root_path() || parent.empty() || parent == at)
                    return;
                at = std::move(parent);
            }
        }

        // The nearest folder of the path that exists, with every link resolved.
        fs::path existing_canonical(fs::path path)
        {
            for (std::error_code error;; error.clear())
            {
                fs::path canonical = fs::canonical(path, error);
                if (!error)
                    return canonical;
                fs::path parent = path.parent_path();
                if (parent.empty() || parent == path)
                    return {};
                path = std::move(parent);
            }
        }

        // A default ACL on the parent can grant what the umask would have taken away; the folder
        // was made by us a moment ago, so its mode is ours to correct.
        void drop_shared_write(const fs::path& folder)
        {
            struct stat info{};
            if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & shared_write))
                ::chmod(folder.c_str(), info.st_mode & 07777 & ~shared_write);
        }
    }

    void create_folders(const fs::path& folder, std::error_code& error)
    {
        error.clear();
        fs::path at;
        for (const fs::path& part : folder)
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

    void create_folders(const fs::path& folder)
    {
        std::error_code error;
        create_folders(folder, error);
        if (error)
            throw fs::filesystem_error("cannot create directories", folder, error);
    }

    void refuse_shared_folders(const fs::path& folder)
    {
        refuse_shared_chain(folder);
        if (const fs::path resolved = existing_canonical(folder); !resolved.empty())
            refuse_shared_chain(resolved);
    }
}
