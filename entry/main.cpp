// Process entry of Norla Setup.
#include "utility/failure.h"

#include <cstdio>
#include <exception>

int main()
{
    try
    {
        throw utility::failure("Norla Setup is not finished yet.");
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "Norla Setup: %s\n", error.what());
        return 1;
    }
}
