// Reading small files without trusting their size: the setup folder's JSON files and the cached
// revocation lists.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace utility
{
    // The whole content, or nothing when the file holds more than `limit_bytes` (a file that grew
    // after its size was checked included: at most limit_bytes + 1 bytes are ever read).
    // Throws std::system_error when the file cannot be opened or read, or is not a regular file (a
    // FIFO is refused at once rather than waited on).
    std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit_bytes);
}
