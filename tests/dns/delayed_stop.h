// An eventfd that turns readable after a while, as the session's watchdog makes its own on a
// cancel: for the side connections and checks that must end when the job is stopped.
#pragma once

#include "utility/file_io.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace dns_tests
{
    class delayed_stop
    {
    public:
        explicit delayed_stop(std::chrono::milliseconds after) : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
        {
            thread_ = std::thread([this, after] {
                std::this_thread::sleep_for(after);
                const std::uint64_t one = 1;
                [[maybe_unused]] auto written = ::write(fd_.get(), &one, sizeof one);
            });
        }
        ~delayed_stop() { thread_.join(); }
        delayed_stop(const delayed_stop&) = delete;
        delayed_stop& operator=(const delayed_stop&) = delete;

        int fd() const { return fd_.get(); }

    private:
        utility::unique_fd fd_;  // before the thread, which writes to it until it is joined
        std::thread thread_;
    };
}
