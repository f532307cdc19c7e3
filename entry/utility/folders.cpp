#include "utility/folders.h"

#include "utility/access_acl.h"
#include "utility/failure.h"
#include "utility/records.h"
#include "utility/text.h"

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace utility
{
    namespace fs = std::filesystem;

    namespace
    {
        constexpr mode_t folder_mode = 0755;
        constexpr mode_t shared_write = S_IWGRP | S_IWOTH;
        constexpr const char shared_folder_error[] =
            "Another user can change this folder. Choose a folder only you can write to.";
        constexpr std::size_t account_buffer_limit = 1 << 20;

        // Runs one of the reentrant account lookups, growing its buffer while the entry does not fit.
        template <typename entry, typename lookup>
        const entry* look_up(entry& found, std::vector<char>& buffer, lookup&& ask)
        {
            buffer.resize(4096);
            entry* result = nullptr;
            int error = 0;
            while ((error = ask(&found, buffer.data(), buffer.size(), &result)) == ERANGE &&
                   buffer.size() < account_buffer_limit)
                buffer.resize(buffer.size() * 2);
            return error == 0 ? result : nullptr;
        }

        // A user-private group: named like the user, with no one else among its listed members.
        // Users who merely share it as their primary group are not listed anywhere but in every
        // account, which directory services make slow to walk; the name is the sign distributions
        // give private groups, and a shared group ("users") is never named like one of its users.
        bool is_private_group(uid_t user, gid_t group)
        {
            passwd account{};
            std::vector<char> account_text;
            const passwd* const me = look_up(account, account_text, [&](passwd* p, char* b, std::size_t n, passwd** r) {
                return ::getpwuid_r(user, p, b, n, r);
            });
            ::group listing{};
            std::vector<char> group_text;
            const ::group* const own = look_up(listing, group_text, [&](::group* g, char* b, std::size_t n, ::group** r) {
                return ::getgrgid_r(group, g, b, n, r);
            });
            if (!me || !own || !me->pw_name || !own->gr_name || std::string(me->pw_name) != own->gr_name)
                return false;
            for (char** member = own->gr_mem; member && *member; ++member)
                if (std::string(*member) != me->pw_name)
                    return false;
            return true;
        }

        // Whom a folder may let write besides this user and root. The primary group counts as this
        // user's own only where it is a private group; deciding that asks the account databases,
        // which directory services make slow, so it is asked once and only when a folder needs it.
        class trusted_writers
        {
        public:
            bool group(gid_t id)
            {
                if (id != ::getegid())
                    return false;
                if (!private_group_)
                    private_group_ = is_private_group(::geteuid(), id);
                return *private_group_;
            }
            static bool user(uid_t id) { return id == ::geteuid() || id == 0; }

        private:
            std::optional<bool> private_group_;
        };

        // Write through the access ACL's named entries or its owning-group entry, for whoever is not
        // trusted. A mask without write takes it from all of them, as the kernel does; the owner and
        // others are the mode's own bits.
        bool acl_lets_others_write(const std::vector<acl_entry>& acl, gid_t owning_group, trusted_writers& trusted)
        {
            const auto holds_no_write = [](const acl_entry& e) { return !(e.perm & acl_write); };
            for (const acl_entry& e : acl)
                if (e.tag == acl_mask && holds_no_write(e))
                    return false;
            return std::any_of(acl.begin(), acl.end(), [&](const acl_entry& e) {
                return !holds_no_write(e) && ((e.tag == acl_user && !trusted_writers::user(e.id)) ||
                                              (e.tag == acl_group && !trusted.group(e.id)) ||
                                              (e.tag == acl_group_obj && !trusted.group(owning_group)));
            });
        }

        // Another user can replace what this folder holds: they own it, or they may write to it and
        // the sticky bit does not stop them renaming our files. With an access ACL the mode's group
        // bits are only its mask, so the ACL's entries decide; one that cannot be read is not trusted.
        bool others_can_change(const fs::path& folder, const struct stat& info, trusted_writers& trusted)
        {
            if (!trusted_writers::user(info.st_uid))
                return true;
            if (info.st_mode & S_ISVTX)
                return false;
            if (info.st_mode & S_IWOTH)
                return true;
            const std::optional<std::vector<acl_entry>> acl = read_access_acl(folder);
            if (!acl)
                return true;
            if (acl->empty())
                return (info.st_mode & S_IWGRP) && !trusted.group(info.st_gid);
            return acl_lets_others_write(*acl, info.st_gid, trusted);
        }

        // Every existing folder from this path up to "/". Entries that do not exist yet, and links
        // (only root-owned ones get this far), are skipped: the folders they lead to are walked on
        // their own, from the canonical form.
        void refuse_shared_chain(const fs::path& path, trusted_writers& trusted)
        {
            for (fs::path at = path;;)
            {
                struct stat info{};
                if (::lstat(at.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                    ensure(!others_can_change(at, info, trusted), shared_folder_error);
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
        trusted_writers trusted;
        refuse_shared_chain(folder, trusted);
        if (const fs::path resolved = existing_canonical(folder); !resolved.empty())
            refuse_shared_chain(resolved, trusted);
    }

    void refuse_unrecordable_folder(const fs::path& folder)
    {
        // A name that is not UTF-8 at all fails as everywhere a path is read as text, with the
        // library's conversion error.
        utf8_of_path(folder);
        // The record names the folder with its links resolved: a root-owned link may lead to a name
        // that the folder's own does not show.
        ensure(recordable_location(folder.native()) && recordable_location(existing_canonical(folder).native()),
               invalid_text_sentence);
    }
}
