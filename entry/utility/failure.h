// The one exception type of the setup: it carries a finished sentence meant for the user.
#pragma once

#include <stdexcept>

namespace utility
{
    class failure : public std::runtime_error
    {
    public:
        explicit failure(const char* message) : std::runtime_error(message) {}
    };

    // Throws `failure` with the sentence when the condition is false.
    inline void ensure(bool condition, const char* message)
    {
        if (!condition)
            throw failure(message);
    }
}
