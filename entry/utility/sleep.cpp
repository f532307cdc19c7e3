/*
 * Sleeps by feeding nanosleep's unslept remainder back in as the next request for as long as it
 * stops with EINTR.
 */
#include "utility/sleep.h"

#include <cerrno>
#include <ctime>

namespace utility
{
    void sleep_fully(std::chrono::nanoseconds interval)
    {
        // 1.5 s becomes 1 second and 500000000 nanoseconds.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(interval);
        timespec left{static_cast<std::time_t>(seconds.count()), static_cast<long>((interval - seconds).count())};
        while (::nanosleep(&left, &left) != 0 && errno == EINTR)
        {
        }
    }
}
