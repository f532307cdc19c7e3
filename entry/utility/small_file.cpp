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
        std::string content;
        if (!read_up_to(in.get(), content, limit_bytes))
            throw std::system_error(errno, std::generic_category(), "Could not read " + path.string());
        if (content.size() > limit_bytes)
            return std::nullopt;
        return content;
    }
}
