/*
 * Hashes a file in blocks and accepts a download only after comparing its size, then its digest,
 * then its first 64 bytes with what a runnable launcher must have. The path form of
 * verify_download compares the size, opens the file and hands the descriptor to the other form,
 * which compares the size again on the opened file. Reads go through pread at explicit offsets, so
 * the hash and the header check share one descriptor without rewinding it.
 */
#include "utility/verify.h"

#include "utility/failure.h"
#include "utility/file_io.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace utility
{
    namespace
    {
        constexpr std::size_t read_block_bytes = 65536;
        constexpr std::size_t sha256_bytes = 32;
        constexpr std::size_t elf_header_bytes = 64;
        // An expected size too small to hold an ELF header is refused before anything is hashed,
        // even if the file has exactly that size.
        constexpr std::uint64_t smallest_download_bytes = elf_header_bytes;
        constexpr char incomplete[] = "The download was incomplete.";

        // Combining single bytes keeps the result independent of the host's byte order and of
        // alignment: 3E 00 gives 62.
        unsigned int little_endian_16(const unsigned char* at) { return at[0] | (at[1] << 8u); }

        // Only what decides whether the launcher can run here: magic, 64-bit, little-endian,
        // executable or position-independent executable, x86-64.
        bool is_x86_64_executable(const std::array<unsigned char, elf_header_bytes>& header)
        {
            constexpr unsigned int type_executable = 2;
            constexpr unsigned int type_shared_object = 3;
            constexpr unsigned int machine_x86_64 = 62;
            // The type is read as little-endian before header[5] has confirmed that order; a
            // big-endian file is still refused by that comparison below.
            const unsigned int type = little_endian_16(&header[16]);
            return header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' && header[3] == 'F' &&
                   header[4] == 2 && header[5] == 1 && (type == type_executable || type == type_shared_object) &&
                   little_endian_16(&header[18]) == machine_x86_64;
        }
    }

    sha256_context new_sha256()
    {
        sha256_context context(EVP_MD_CTX_new());
        // The null test comes first, so a failed allocation never reaches the initialization; if
        // the initialization itself fails, the smart pointer frees the context.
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
            // The high half of the byte comes first, so 0xA7 is written as "a7". The caller must
            // supply at least 32 bytes.
            text[2 * i] = digits[digest[i] >> 4];
            text[2 * i + 1] = digits[digest[i] & 0x0F];
        }
        return text;
    }

    std::string sha256_file(const std::filesystem::path& path)
    {
        const unique_fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        ensure(bool(in), "Could not verify the downloaded file.");
        return sha256_file(in.get());
    }

    std::string sha256_file(int fd)
    {
        const sha256_context context = new_sha256();
        // One buffer for the whole file, on the heap so memory use stays the same whatever the size.
        std::vector<char> block(read_block_bytes, '\0');
        // The offset advances by what was actually read, so a short read continues where it
        // stopped, an interrupted one is repeated at the same place, and only a read of zero bytes
        // ends the loop.
        for (off_t at = 0;;)
        {
            const ssize_t got = ::pread(fd, block.data(), block.size(), at);
            if (got < 0 && errno == EINTR)
                continue;
            // A read error (a failing disk, a folder in place of the file) before the end of the file.
            ensure(got >= 0, "The downloaded file could not be read.");
            if (got == 0)
                break;
            ensure(EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(got)) == 1, "Hashing failed.");
            at += got;
        }

        // The buffer has room for the largest digest the library produces; the length check then
        // confirms the 32 bytes that to_hex reads.
        unsigned char digest[EVP_MAX_MD_SIZE] = {};
        unsigned int length = 0;
        ensure(EVP_DigestFinal_ex(context.get(), digest, &length) == 1 && length == sha256_bytes, "Hashing failed.");
        return to_hex(digest);
    }

    void verify_download(const std::filesystem::path& path, const std::string& digest, std::uint64_t size)
    {
        const std::uintmax_t actual = std::filesystem::file_size(path);
        ensure(size >= smallest_download_bytes && size == actual, incomplete);
        const unique_fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        ensure(bool(in), "Could not verify the downloaded file.");
        verify_download(in.get(), digest, size);
    }

    void verify_download(int fd, const std::string& digest, std::uint64_t size)
    {
        struct stat info{};
        ensure(::fstat(fd, &info) == 0, "Could not verify the downloaded file.");
        ensure(size >= smallest_download_bytes && size == static_cast<std::uint64_t>(info.st_size), incomplete);

        // This compares exact text, so the expected digest has to be 64 lower-case hexadecimal
        // characters; the same digest in upper case is refused.
        ensure(sha256_file(fd) == digest, "The download did not pass verification. It was not installed.");

        std::array<unsigned char, elf_header_bytes> header{};
        std::size_t got = 0;
        // One read may return fewer than 64 bytes, so the header is gathered piece by piece. End
        // of file or a read error leaves `got` short, which the final check refuses.
        while (got < header.size())
        {
            const ssize_t read = ::pread(fd, header.data() + got, header.size() - got, static_cast<off_t>(got));
            if (read < 0 && errno == EINTR)
                continue;
            if (read <= 0)
                break;
            got += static_cast<std::size_t>(read);
        }
        ensure(got == header.size() && is_x86_64_executable(header), "A 64-bit Linux executable is required.");
    }
}
