// One environment variable set or cleared for a test, with what was there put back afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace testing_support
{
    // A value sets the variable, null clears it, while the object lives.
    struct variable_for_test
    {
        const char* name;
        std::optional<std::string> saved;
        variable_for_test(const char* variable, const char* value) : name(variable)
        {
            if (const char* old = std::getenv(name))
                saved = old;
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        ~variable_for_test()
        {
            if (saved)
                setenv(name, saved->c_str(), 1);
            else
                unsetenv(name);
        }
        variable_for_test(const variable_for_test&) = delete;
        variable_for_test& operator=(const variable_for_test&) = delete;
    };
}
