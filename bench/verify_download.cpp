// Times utility::verify_download on one file and prints seconds, MB/s and the peak memory of this
// process, and, given the seconds sha256sum took on the same file, whether both targets are met.
// Usage: verify_download <file> <sha256 hex> <size> [sha256sum seconds]
#include "utility/verify.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5)
    {
        std::fprintf(stderr, "usage: %s <file> <sha256 hex> <size> [sha256sum seconds]\n", argv[0]);
        return 2;
    }
    const std::uint64_t size = std::strtoull(argv[3], nullptr, 10);
    const auto start = std::chrono::steady_clock::now();
    try
    {
        utility::verify_download(argv[1], argv[2], size);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "verification failed: %s\n", error.what());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("verify_download  %8.3f s  %8.1f MB/s  peak memory %.1f MiB (whole process)\n", seconds,
                static_cast<double>(size) / 1e6 / seconds, static_cast<double>(usage.ru_maxrss) / 1024.0);
    constexpr long memory_target_kib = 16 * 1024;
    std::printf("target peak memory under 16 MiB: %s\n", usage.ru_maxrss < memory_target_kib ? "met" : "MISSED");
    if (argc == 5)
    {
        const double reference = std::strtod(argv[4], nullptr);
        std::printf("target not slower than sha256sum: %s (%.2f times its speed)\n",
                    seconds <= reference ? "met" : "MISSED", reference / seconds);
    }
    return 0;
}
