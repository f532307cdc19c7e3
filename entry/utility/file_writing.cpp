#include "utility/file_writing.h"

#include "utility/failure.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <system_error>

namespace utility
{
    namespace fs = std::filesystem;

    namespace
    {
        constexpr const char approval_error[] = "Could not prepare secure approval.";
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

    void check_install_folder(const fs::path& folder)
    {
        const fs::path normal = folder.lexically_normal();
        ensure(normal.has_root_directory() && normal != normal.root_path(),
               "Choose a folder, not the root of the file system.");
        const fs::path checked = checked_path(normal);
        const fs::file_type type = fs::status(checked).type();
        ensure(type == fs::file_type::not_found || type == fs::file_type::directory, "Choose a folder, not a file.");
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
        fs::create_directories(checked.parent_path());
        temp_file_guard guard(checked.parent_path() / (".norla-" + random_token() + ".tmp"));
        bool written = false;
        {
            std::ofstream out(guard.path(), std::ios::binary | std::ios::trunc);
            out.write(content.data(), static_cast<std::streamsize>(content.size()));
            out.close();
            written = !out.fail() && !out.bad();
        }
        ensure(written && chmod(guard.path().c_str(), static_cast<mode_t>(mode)) == 0, error_text);
        move_into_place(guard.path(), checked);
        guard.dismiss();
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
