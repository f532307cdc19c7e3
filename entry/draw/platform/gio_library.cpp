/*
 * Resolves the GIO entry points by name into one table, which carries the reason for a failed load
 * with it.
 */
#include "draw/platform/gio_library.h"

namespace draw::platform
{
    gio_functions load_gio_functions(std::initializer_list<const char*> sonames)
    {
        utility::library_set set = utility::open_libraries(sonames);
        gio_functions table;
        NORLA_GIO_FUNCTIONS(NORLA_FIND_FUNCTION)
        table.failure = set.failure;
        return table;
    }

    const gio_functions& gio_library()
    {
        // C++ runs this initialiser once; threads arriving meanwhile wait for it.
        static const gio_functions table =
            load_gio_functions({"libgio-2.0.so.0", "libgobject-2.0.so.0", "libglib-2.0.so.0"});
        return table;
    }
}
