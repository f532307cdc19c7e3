// Sleeping a whole interval although signals arrive.
#pragma once

#include <chrono>

namespace utility
{
    // A signal cuts nanosleep short; the rest of the interval is slept again.
    void sleep_fully(std::chrono::nanoseconds interval);
}
