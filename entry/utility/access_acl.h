// A folder's POSIX access ACL, read straight from its extended attribute: the format is the kernel's
// stable one, so no ACL library is linked (and none is loaded at start-up).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace utility
{
    struct acl_entry
    {
        std::uint16_t tag = 0;   // one of the acl_* tags below
        std::uint16_t perm = 0;  // acl_read | acl_write | acl_execute
        std::uint32_t id = 0;    // the user or group of a named entry; unused by the others
    };

    inline constexpr std::uint16_t acl_user_obj = 0x01;   // the owner
    inline constexpr std::uint16_t acl_user = 0x02;       // a named user
    inline constexpr std::uint16_t acl_group_obj = 0x04;  // the owning group
    inline constexpr std::uint16_t acl_group = 0x08;      // a named group
    inline constexpr std::uint16_t acl_mask = 0x10;       // the most any group or named entry gets
    inline constexpr std::uint16_t acl_other = 0x20;
    inline constexpr std::uint16_t acl_read = 4, acl_write = 2, acl_execute = 1;

    // The entries of the entry's access ACL (the entry itself, never what a link points to). Empty
    // when it has none, or its file system keeps none: then the mode bits tell everything. No value
    // when the attribute cannot be read or understood.
    std::optional<std::vector<acl_entry>> read_access_acl(const std::filesystem::path& path);
}
