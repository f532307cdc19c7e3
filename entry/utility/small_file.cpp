#include "utility/small_file.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace utility
{
    std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit_bytes)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw std::system_error(errno, std::generic_category(), "Could not open " + path.string());
        std::string content(limit_bytes + 1, '\0');
        in.read(content.data(), static_cast<std::streamsize>(content.size()));
        // A folder opens but cannot be read: that sets badbit, as does a failing disk.
        if (in.bad())
            throw std::system_error(EIO, std::generic_category(), "Could not read " + path.string());
        content.resize(static_cast<std::size_t>(in.gcount()));
        if (content.size() > limit_bytes)
            return std::nullopt;
        return content;
    }
}
