// The transport's own life: the watchdog that turns a cancel or the session's expiry into one
// readable eventfd, and the tear-down that wipes the approval's secrets.
#include "api/http/http.h"

#include "utility/failure.h"
#include "utility/sleep.h"
#include "utility/wipe.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <unistd.h>

namespace utility
{
    namespace
    {
        constexpr std::chrono::nanoseconds poll_interval{25'000'000};  // the watchdog's sleep between two looks
    }

    transport::transport(std::atomic<bool>& cancel) : transport(cancel, lifetime) {}

    transport::transport(std::atomic<bool>& cancel_flag, std::chrono::steady_clock::duration life)
        : cancel(cancel_flag), deadline(std::chrono::steady_clock::now() + life)
    {
        utility::ensure(setup(), "Setup could not start a secure connection.");
        // The number is fixed until the destructor has joined the thread, so the watchdog may keep it.
        const int descriptor = wakeup.native_handle();
        watchdog = std::thread(
            [this, descriptor]
            {
                while (!stop.load())
                {
                    if (cancel.load() || std::chrono::steady_clock::now() >= deadline)
                    {
                        // Signals once; nothing reads the eventfd, so it stays readable for good.
                        const std::uint64_t one = 1;
                        if (descriptor >= 0)
                            [[maybe_unused]] auto written = ::write(descriptor, &one, sizeof one);
                        return;
                    }
                    sleep_fully(poll_interval);
                }
            });
    }

    transport::~transport()
    {
        stop.exchange(true);
        if (watchdog.joinable())
            watchdog.join();
        close();
        utility::wipe(bearer_token);
        utility::wipe(sign_in);
        bearer_token.shrink_to_fit();
        sign_in.shrink_to_fit();
    }
}
