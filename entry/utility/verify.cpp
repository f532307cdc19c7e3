#include "utility/verify.h"

#include "utility/failure.h"

#include <array>
#include <fstream>
#include <vector>

namespace utility
{
    namespace
    {
        constexpr std::size_t read_block_bytes = 65536;
        constexpr std::size_t sha256_bytes = 32;
        constexpr std::size_t elf_header_bytes = 64;
        constexpr std::uint64_t smallest_download_bytes = elf_header_bytes;

        unsigned int little_endian_16(const unsigned char* at) { return at[0] | (at[1] << 8u); }

        // Only what decides whether the launcher can run here: magic, 64-bit, little-endian,
        // executable or position-independent executable, x86-64.
        bool is_x86_64_executable(const std::array<unsigned char, elf_header_bytes>& header)
        {
            constexpr unsigned int type_executable = 2;
            constexpr unsigned int type_shared_object = 3;
            constexpr unsigned int machine_x86_64 = 62;
            const unsigned int type = little_endian_16(&header[16]);
            return header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' && header[3] == 'F' &&
                   header[4] == 2 && header[5] == 1 && (type == type_executable || type == type_shared_object) &&
                   little_endian_16(&header[18]) == machine_x86_64;
        }
    }

    sha256_context new_sha256()
    {
        sha256_context context(EVP_MD_CTX_new());
        ensure(context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1,
               "Hash initialization failed.");
        return context;
    }

    std::string to_hex(const unsigned char* digest)
    {
        static constexpr char digits[] = "0123456789abcdef";
        std::string text(sha256_bytes * 2, '0');
        for (std::size_t i = 0; i < sha256_bytes; ++i)
        {
            text[2 * i] = digits[digest[i] >> 4];
            text[2 * i + 1] = digits[digest[i] & 0x0F];
        }
        return text;
    }

    std::string sha256_file(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        ensure(in.good(), "Could not verify the downloaded file.");
        const sha256_context context = new_sha256();

        // One buffer for the whole file, on the heap so memory use stays the same whatever the size.
        std::vector<char> block(read_block_bytes, '\0');
        while (!in.bad() && !in.fail())
        {
            in.read(block.data(), static_cast<std::streamsize>(block.size()));
            ensure(EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(in.gcount())) == 1,
                   "Hashing failed.");
        }
        // A read error (a failing disk, a folder in place of the file) ends the loop without end-of-file.
        ensure(in.eof() && !in.bad(), "The downloaded file could not be read.");

        unsigned char digest[EVP_MAX_MD_SIZE] = {};
        unsigned int length = 0;
        ensure(EVP_DigestFinal_ex(context.get(), digest, &length) == 1 && length == sha256_bytes, "Hashing failed.");
        return to_hex(digest);
    }

    void verify_download(const std::filesystem::path& path, const std::string& digest, std::uint64_t size)
    {
        const std::uintmax_t actual = std::filesystem::file_size(path);
        ensure(size >= smallest_download_bytes && size == actual, "The download was incomplete.");

        ensure(sha256_file(path) == digest, "The download did not pass verification. It was not installed.");

        std::array<unsigned char, elf_header_bytes> header{};
        std::ifstream in(path, std::ios::binary);
        in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
        ensure(in.good() && is_x86_64_executable(header), "A 64-bit Linux executable is required.");
    }
}
