// Helper of bench/https_download.sh: one download through the engine, or one cancel of a slow one.
//   http_download_bench get HOST TARGET SIZE FILE   prints "seconds <s> peak_kib <k> setup_seconds <s>"
//   http_download_bench cancel HOST TARGET FILE      prints "cancel_ms <ms>" (cancel to return)
#include "api/http/http.h"
#include "support/engine_session.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{
    long peak_kib()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }

    int get(const char* host, const char* target, unsigned long size, const char* file)
    {
        // The session is built once per job and serves all its requests, so its set-up (loading the
        // built-in trust above all) is timed apart from the download.
        const auto built_from = std::chrono::steady_clock::now();
        std::atomic<bool> cancel{false};
        api::engine_session session(cancel);
        session.download_path = file;
        session.expected_size = size;
        std::string out;
        const auto start = std::chrono::steady_clock::now();
        const std::chrono::duration<double> set_up = start - built_from;
        const bool ok = session.send(host, target, "GET", "", "", out, 443, true);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!ok || session.status != 200)
        {
            std::fprintf(stderr, "download failed: %s (status %d)\n", session.error_text.c_str(), session.status);
            return 1;
        }
        std::printf("seconds %.4f peak_kib %ld setup_seconds %.4f\n", took.count(), peak_kib(), set_up.count());
        return 0;
    }

    int cancel_one(const char* host, const char* target, const char* file)
    {
        std::atomic<bool> cancel{false};
        api::engine_session session(cancel);
        session.download_path = file;
        std::chrono::steady_clock::time_point cancelled_at;
        std::thread canceller(
            [&]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                cancelled_at = std::chrono::steady_clock::now();
                cancel = true;
            });
        std::string out;
        session.send(host, target, "GET", "", "", out, 443, true);
        const auto ended_at = std::chrono::steady_clock::now();
        canceller.join();
        std::printf("cancel_ms %.1f\n", std::chrono::duration<double, std::milli>(ended_at - cancelled_at).count());
        return 0;
    }
}

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "get" && argc == 6)
        return get(argv[2], argv[3], std::strtoul(argv[4], nullptr, 10), argv[5]);
    if (mode == "cancel" && argc == 5)
        return cancel_one(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: %s get HOST TARGET SIZE FILE | cancel HOST TARGET FILE\n", argv[0]);
    return 2;
}
