// Proof that a downloaded launcher file is the published one: its size, its SHA-256 digest and that
// it is a 64-bit little-endian x86-64 Linux executable.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace utility
{
    struct sha256_context_free
    {
        void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
    };
    using sha256_context = std::unique_ptr<EVP_MD_CTX, sha256_context_free>;

    // A digest context ready for SHA-256; throws failure("Hash initialization failed.").
    sha256_context new_sha256();

    // The 32 digest bytes as 64 lower-case hexadecimal characters.
    std::string to_hex(const unsigned char* digest);

    // Digest text of the whole file, read in fixed 64 KiB blocks whatever its size; the descriptor's
    // form reads from the start whatever its position and leaves the position alone.
    std::string sha256_file(const std::filesystem::path& path);
    std::string sha256_file(int fd);

    // Throws failure with the first check that fails: size, then digest, then the ELF header. The
    // path's form reads the size by path (a missing file gives the library's error).
    void verify_download(const std::filesystem::path& path, const std::string& digest, std::uint64_t size);
    // The same through the descriptor the file was written through (opened for reading too), so
    // what is checked is that file, wherever its folder's path leads meanwhile.
    void verify_download(int fd, const std::string& digest, std::uint64_t size);
}
