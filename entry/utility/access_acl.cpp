#include "utility/access_acl.h"

#include <cerrno>
#include <sys/types.h>
#include <sys/xattr.h>

namespace utility
{
    namespace
    {
        // linux/posix_acl_xattr.h: a 4-byte version, then 8-byte entries of tag (2 bytes),
        // permissions (2) and id (4), all little-endian.
        constexpr char attribute[] = "system.posix_acl_access";
        constexpr std::uint32_t format_version = 2;
        constexpr std::size_t header_bytes = 4, entry_bytes = 8;
        // More entries than any file system stores (ext4 fits about 500 in a block).
        constexpr std::size_t attribute_limit_bytes = 64 * 1024;

        std::uint32_t little_endian(const unsigned char* at, std::size_t bytes)
        {
            std::uint32_t value = 0;
            for (std::size_t i = bytes; i-- > 0;)
                value = (value << 8) | at[i];
            return value;
        }

        std::optional<std::vector<acl_entry>> parse(const std::vector<unsigned char>& bytes)
        {
            if (bytes.size() < header_bytes || (bytes.size() - header_bytes) % entry_bytes != 0 ||
                little_endian(bytes.data(), 4) != format_version)
                return std::nullopt;
            std::vector<acl_entry> entries;
            for (std::size_t at = header_bytes; at < bytes.size(); at += entry_bytes)
                entries.push_back({static_cast<std::uint16_t>(little_endian(&bytes[at], 2)),
                                   static_cast<std::uint16_t>(little_endian(&bytes[at + 2], 2)),
                                   little_endian(&bytes[at + 4], 4)});
            return entries;
        }
    }

    std::optional<std::vector<acl_entry>> read_access_acl(const std::filesystem::path& path)
    {
        std::vector<unsigned char> bytes(header_bytes + 16 * entry_bytes);
        for (;;)
        {
            const ssize_t got = ::lgetxattr(path.c_str(), attribute, bytes.data(), bytes.size());
            if (got >= 0)
            {
                bytes.resize(static_cast<std::size_t>(got));
                return parse(bytes);
            }
            if (errno == ENODATA || errno == EOPNOTSUPP)
                return std::vector<acl_entry>{};
            // ERANGE: the ACL grew past the buffer; ask for its size and read again.
            const ssize_t needed = errno == ERANGE ? ::lgetxattr(path.c_str(), attribute, nullptr, 0) : -1;
            if (needed < 0 || static_cast<std::size_t>(needed) > attribute_limit_bytes)
                return std::nullopt;
            bytes.resize(static_cast<std::size_t>(needed) + entry_bytes);
        }
    }
}
