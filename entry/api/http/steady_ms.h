// The engine's one clock reading in milliseconds: the unit of a connection's last deadline arming
// and of the DNS fallback's cache ages.
#pragma once

#include <chrono>
#include <cstdint>

namespace api
{
    // Steady-clock milliseconds since the clock's epoch (nanoseconds divided by 1,000,000, truncated).
    inline std::int64_t steady_ms()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
}
