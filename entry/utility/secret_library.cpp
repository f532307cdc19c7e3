/*
 * Fills a table of function pointers from freshly opened libraries and keeps one such table in a
 * function-local static, so a failed load is kept too.
 */
#include "utility/secret_library.h"

namespace utility
{
    secret_functions load_secret_functions(std::initializer_list<const char*> sonames)
    {
        library_set set = open_libraries(sonames);
        secret_functions table;
        NORLA_SECRET_FUNCTIONS(NORLA_FIND_FUNCTION)
        table.failure = set.failure;
        return table;
    }

    const secret_functions& secret_library()
    {
        static const secret_functions table = load_secret_functions({"libsecret-1.so.0", "libglib-2.0.so.0"});
        return table;
    }
}
