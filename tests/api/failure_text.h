// The sentence a call fails with, or "" when it returns: lets a table of cases compare outcomes.
#pragma once

#include "utility/failure.h"

#include <exception>
#include <string>
#include <utility>

namespace testing_support
{
    // `Caught` is what counts as failing with a sentence; anything else escapes to the test.
    template <class Caught = std::exception, class Call>
    std::string failure_text(Call&& call)
    {
        try
        {
            call();
            return "";
        }
        catch (const Caught& error)
        {
            return error.what();
        }
    }

    // The same for a sentence the user is shown: only a utility::failure counts, anything else
    // escapes to the test as the fault it is.
    template <class Call>
    std::string sentence_of(Call&& call)
    {
        return failure_text<utility::failure>(std::forward<Call>(call));
    }
}
