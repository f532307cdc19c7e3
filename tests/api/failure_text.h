// The sentence a call fails with, or "" when it returns: lets a table of cases compare outcomes.
#pragma once

#include <exception>
#include <string>

namespace testing_support
{
    template <class Call>
    std::string failure_text(Call&& call)
    {
        try
        {
            call();
            return "";
        }
        catch (const std::exception& error)
        {
            return error.what();
        }
    }
}
