#include "utility/file_writing.h"

#include "utility/failure.h"
#include "utility/file_io.h"
#include "utility/folders.h"
#include "utility/text.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace utility
{
    namespace fs = std::filesystem;

    namespace
    {
        constexpr const char approval_error[] = "Could not prepare secure approval.";
        constexpr std::size_t token_length = 43;

        // "." + purpose + "-" + a 43-character token + ".tmp", for one of the purposes.
        bool is_temporary_name(std::string_view name, std::initializer_list<std::string_view> purposes)
        {
            for (const std::string_view purpose : purposes)
            {
                const std::size_t head = 1 + purpose.size() + 1;
                if (name.size() != head + token_length + 4 || name[0] != '.' || name.substr(1, purpose.size()) != purpose ||
                    name[head - 1] != '-' || !name.ends_with(".tmp"))
                    continue;
                const std::string_view token = name.substr(head, token_length);
                if (std::all_of(token.begin(), token.end(), is_base64url_character))
                    return true;
            }
            return false;
        }
    }

    fs::path checked_path(const fs::path& path)
    {
        const fs::path normal = fs::absolute(path).lexically_normal();
        for (fs::path at = normal;;)
        {
            struct stat info{};
            if (lstat(at.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && info.st_uid != 0)
                throw failure("The installation path contains a link. Use a normal folder in your home directory.");
            if (at == at.root_path())
                break;
            fs::path parent = at.parent_path();
            if (parent.empty() || parent == at)
                break;
            at = std::move(parent);
        }
        return normal;
    }

    void reject_links(fs::path path) { checked_path(path); }

    fs::path check_uninstall_folder(const fs::path& folder)
    {
        const fs::path normal = folder.lexically_normal();
        ensure(normal.has_root_directory() && normal != normal.root_path(),
               "Choose a folder, not the root of the file system.");
        const fs::path checked = checked_path(normal);
        const fs::file_type type = fs::status(checked).type();
        ensure(type == fs::file_type::not_found || type == fs::file_type::directory, "Choose a folder, not a file.");
        return checked;
    }

    void check_install_folder(const fs::path& folder)
    {
        // Every call below would see the name only up to its NUL, and check a folder other than the
        // one the record would name.
        ensure(folder.native().find('\0') == std::string::npos, invalid_text_sentence);
        const fs::path checked = check_uninstall_folder(folder);
        // Refused here, before anything is downloaded: the desktop entry could not name such a folder.
        ensure(checked.native().find_first_of("\r\n") == std::string::npos,
               "The installation path can't contain line breaks.");
        // The entry writes it as "%%", as the format asks, but GLib's launchers look for the program
        // before they undo that, find none, and drop the entry from the app menu.
        ensure(checked.native().find('%') == std::string::npos, "The installation path can't contain a percent sign.");
        // Refused before anything is placed: the install would otherwise end with files no record names.
        refuse_unrecordable_folder(checked);
        // Whoever can change the folder can swap the launcher that the app menu starts.
        refuse_shared_folders(checked);
    }

    void move_into_place(const fs::path& temporary, const fs::path& target)
    {
        const fs::path from = checked_path(temporary);
        const fs::path to = checked_path(target);
        ensure(std::rename(from.c_str(), to.c_str()) == 0, "Could not install Norla in your user folder.");
    }

    temp_file_guard::~temp_file_guard()
    {
        if (!path_.empty())
        {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }

    void write_file_atomically(const fs::path& target, const std::string& content, int mode, const char* error_text)
    {
        const fs::path checked = checked_path(target);
        create_folders(checked.parent_path());
        temp_file_guard guard(temporary_beside(checked.parent_path(), "norla"));
        // A fresh file only: never one that something else put under the name, a FIFO or a link.
        unique_fd out(::open(guard.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        bool written = out && write_all(out.get(), content.data(), content.size());
        written = out.close() && written;
        ensure(written && chmod(guard.path().c_str(), static_cast<mode_t>(mode)) == 0, error_text);
        move_into_place(guard.path(), checked);
        guard.dismiss();
    }

    fs::path temporary_beside(const fs::path& folder, std::string_view purpose)
    {
        return folder / ("." + std::string(purpose) + "-" + random_token() + ".tmp");
    }

    unique_fd open_folder(const fs::path& folder)
    {
        const fs::path checked = checked_path(folder);
        std::error_code unresolved;
        const fs::path resolved = fs::canonical(checked, unresolved);
        if (unresolved)
            return unique_fd();
        // The resolved path holds no link; one swapped in since is not followed.
        return unique_fd(::open(resolved.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }

    void remove_stale_temporaries(const fs::path& folder, std::initializer_list<std::string_view> purposes)
    {
        unique_fd held;
        try
        {
            held = open_folder(folder);
        }
        catch (const std::exception&)
        {
            return;  // behind another user's link (or no absolute path): not ours to clear
        }
        if (!held)
            return;
        const unique_fd at(::openat(held.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!at)
            return;
        unique_fd listed(::fcntl(at.get(), F_DUPFD_CLOEXEC, 0));  // the listing closes its own copy
        DIR* const listing = listed ? ::fdopendir(listed.get()) : nullptr;
        if (!listing)
            return;
        listed.release();
        while (const dirent* entry = ::readdir(listing))
        {
            if (!is_temporary_name(entry->d_name, purposes))
                continue;
            struct stat info{};
            // Only our own plain files: unlinkat without AT_REMOVEDIR never removes a folder, and an
            // entry swapped for a link meanwhile is the link itself, never what it points to.
            if (::fstatat(at.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
                info.st_uid == ::geteuid())
                ::unlinkat(at.get(), entry->d_name, 0);
        }
        ::closedir(listing);
    }

    bool is_base64url_character(char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    }

    std::string random_token()
    {
        unsigned char bytes[32] = {};
        ensure(RAND_bytes(bytes, sizeof bytes) == 1, "Setup could not generate secure randomness.");
        return base64url(bytes, sizeof bytes);
    }

    std::string base64url(const unsigned char* data, std::uint32_t length)
    {
        // Sized in 64 bits: in 32 bits a length near 4 GiB would wrap and the encoder would write past
        // the buffer. The encoder counts in int, so its output must fit one.
        const std::uint64_t size = ((std::uint64_t{length} + 2) / 3) * 4 + 1;
        ensure(size <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()), approval_error);
        std::string text(static_cast<std::size_t>(size), '\0');
        const int written =
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data, static_cast<int>(length));
        ensure(written >= 0, approval_error);
        text.resize(static_cast<std::size_t>(written));
        while (!text.empty() && (text.back() == '=' || text.back() == '\0'))
            text.pop_back();
        for (char& c : text)
        {
            if (c == '+')
                c = '-';
            else if (c == '/')
                c = '_';
        }
        return text;
    }
}
