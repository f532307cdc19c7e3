#include "api/http/crl_file.h"

#include "api/http/revocation.h"
#include "utility/file_writing.h"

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
        int open_regular(const std::filesystem::path& path)
        {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0)
                return -1;
            struct stat info{};
            if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
            {
                ::close(fd);
                return -1;
            }
            return fd;
        }

        bool write_all(int fd, const std::string& bytes)
        {
            std::size_t done = 0;
            while (done < bytes.size())
            {
                const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                    return false;
                done += static_cast<std::size_t>(written);
            }
            return true;
        }
    }

    std::string read_crl_file(const std::filesystem::path& path, bool& oversize)
    {
        oversize = false;
        const int fd = open_regular(path);
        if (fd < 0)
            return {};
        std::string bytes;
        char chunk[65536];
        for (;;)
        {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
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
        ::close(fd);
        return bytes;
    }

    void write_crl_file(const std::filesystem::path& path, const std::string& bytes)
    {
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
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
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        const bool written = write_all(fd, bytes);
        const bool closed = ::close(fd) == 0;
        if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0)
            ::unlink(temporary.c_str());
    }
}
