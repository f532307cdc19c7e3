// Reading and writing one CRL cache file. Private to the revocation check.
#pragma once

#include <filesystem>
#include <string>

namespace api
{
    // The whole file, or empty when it is missing, not a regular file or unreadable. A file over the
    // download limit sets `oversize` and yields nothing, so a huge file cannot exhaust memory.
    std::string read_crl_file(const std::filesystem::path& path, bool& oversize);

    // Puts the bytes in place through a fresh temporary name beside the file and one rename, so two
    // runs writing the same list never interleave. Failures are silent: the file is only a cache.
    void write_crl_file(const std::filesystem::path& path, const std::string& bytes);
}
