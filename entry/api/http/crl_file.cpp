#include "api/http/crl_file.h"

#include "api/http/revocation.h"
#include "utility/file_io.h"
#include "utility/file_writing.h"
#include "utility/folders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace api
{
    namespace
    {
        // A folder watched by another user could hold anything under our name: a FIFO would block
        // the read forever, so the file is opened without waiting and must be a regular file.
        utility::unique_fd open_regular(const std::filesystem::path& path)
        {
            utility::unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
            struct stat info{};
            if (fd && (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)))
                fd.reset();
            return fd;
        }
    }

    std::string read_crl_file(const std::filesystem::path& path, bool& oversize)
    {
        oversize = false;
        const utility::unique_fd fd = open_regular(path);
        if (!fd)
            return {};
        std::string bytes;
        char chunk[65536];
        for (;;)
        {
            const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
            {
                bytes.clear();
                break;
            }
            if (got == 0)
                break;
            if (bytes.size() + static_cast<std::size_t>(got) > crl_body_limit_bytes)
            {
                bytes.clear();
                oversize = true;
                break;
            }
            bytes.append(chunk, static_cast<std::size_t>(got));
        }
        return bytes;
    }

    void write_crl_file(const std::filesystem::path& path, const std::string& bytes)
    {
        std::error_code ignored;
        utility::create_folders(path.parent_path(), ignored);
        std::filesystem::path temporary;
        try
        {
            temporary = path;
            temporary += "." + utility::random_token() + ".tmp";
        }
        catch (const std::exception&)
        {
            return;  // no randomness, no file: the memory cache still holds the list
        }
        utility::unique_fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd)
            return;
        const bool written = utility::write_all(fd.get(), bytes.data(), bytes.size());
        const bool closed = fd.close();
        if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0)
            ::unlink(temporary.c_str());
    }
}
