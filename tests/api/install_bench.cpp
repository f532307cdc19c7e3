// Runs one whole installation into the folder given and prints its wall time and the process's peak
// memory, for bench/install.sh. The service must offer its release without an approval.
#include "api/install.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <install folder>\n", argv[0]);
        return 2;
    }
    std::atomic<bool> cancel{false};
    int reports = 0;
    const auto began = std::chrono::steady_clock::now();
    try
    {
        api::install(cancel, false, argv[1], [&](const std::wstring&, int) { ++reports; });
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "install failed: %s\n", error.what());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds %.4f peak_kib %ld reports %d\n", seconds, usage.ru_maxrss, reports);
    return 0;
}
