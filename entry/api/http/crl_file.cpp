#include "api/http/crl_file.h"

#include "api/http/revocation.h"
#include "utility/file_io.h"
#include "utility/file_writing.h"
#include "utility/folders.h"
#include "utility/small_file.h"

#include <fcntl.h>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace api
{
    std::string read_crl_file(const std::filesystem::path& path, bool& oversize)
    {
        oversize = false;
        try
        {
            // Opened without waiting and refused unless it is a regular file: a folder watched by
            // another user could hold a FIFO under our name, which would block the read forever.
            std::optional<std::string> bytes = utility::read_small_file(path, crl_body_limit_bytes);
            if (bytes)
                return std::move(*bytes);
            oversize = true;
        }
        catch (const std::system_error&)
        {
            // Missing, unreadable or not a regular file: no cached list.
        }
        return {};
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
