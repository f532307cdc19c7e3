// The transport's own life: the watchdog that turns a cancel or the session's expiry into one
// readable eventfd, and the tear-down that wipes the approval's secrets.
#include "api/http/http.h"

#include "utility/failure.h"
#include "utility/wipe.h"

#include <cstdint>
#include <unistd.h>

namespace utility
{
    namespace
    {
        constexpr std::chrono::milliseconds poll_interval{25};  // the watchdog's wait between two looks
    }

    transport::transport(std::atomic<bool>& cancel) : transport(cancel, lifetime) {}

    transport::transport(std::atomic<bool>& cancel_flag, std::chrono::steady_clock::duration life)
        : deadline(std::chrono::steady_clock::now() + life), cancel(cancel_flag)
    {
        utility::ensure(setup(), "Setup could not start a secure connection.");
        // The number is fixed until the destructor has joined the thread, so the watchdog may keep it.
        const int descriptor = wakeup_descriptor();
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
                    // A wait that the destructor ends at once: a job's end, and so the program's exit,
                    // no longer waits out the rest of a 25 ms sleep.
                    std::unique_lock lock(stop_mutex);
                    stop_changed.wait_for(lock, poll_interval, [this] { return stop.load(); });
                }
            });
    }

    transport::~transport()
    {
        {
            std::lock_guard lock(stop_mutex);
            stop.exchange(true);
        }
        stop_changed.notify_all();
        if (watchdog.joinable())
            watchdog.join();
        close();
        utility::wipe(bearer_token);
        utility::wipe(sign_in);
        bearer_token.shrink_to_fit();
        sign_in.shrink_to_fit();
    }
}
