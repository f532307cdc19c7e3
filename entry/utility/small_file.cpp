#include "utility/small_file.h"

#include "utility/file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace utility
{
    std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit_bytes)
    {
        // Opened without waiting: a FIFO put under the name would otherwise block in open until a
        // writer came, and it is refused below like every other file that is not a plain one.
        const unique_fd in(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!in)
            throw std::system_error(errno, std::generic_category(), "Could not open " + path.string());
        struct stat info{};
        if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode))
            throw std::system_error(EINVAL, std::generic_category(), "Not a regular file: " + path.string());
        std::string content(limit_bytes + 1, '\0');
        std::size_t got = 0;
        while (got < content.size())
        {
            const ssize_t n = ::read(in.get(), content.data() + got, content.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw std::system_error(errno, std::generic_category(), "Could not read " + path.string());
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        content.resize(got);
        if (content.size() > limit_bytes)
            return std::nullopt;
        return content;
    }
}
