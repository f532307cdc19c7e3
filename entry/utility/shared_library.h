// Libraries that only one feature needs, opened when that feature is first used rather than at every
// start (as SDL does for its X11 libraries). Each feature lists the functions it calls once, in an
// X-macro list, and gets a table of pointers with the exact types of the real headers.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace utility
{
    // Opened with RTLD_NOW | RTLD_LOCAL and never closed: GLib cannot be unloaded safely.
    struct library_set
    {
        std::vector<void*> handles;
        std::string failure;  // why a library or a function is missing; empty while all are there
    };

    // Opens each soname in turn; stops at the first one missing, with `failure` saying which.
    library_set open_libraries(std::initializer_list<const char*> sonames);

    // The function from the first handle that has it; nullptr, with `failure` set, when none has.
    void* find_function(library_set& set, const char* name);
}

// Inside a table struct: one pointer typed as the header declares the function.
#define NORLA_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
// Inside a loader with `table` and `set` in scope: fills one pointer.
#define NORLA_FIND_FUNCTION(name) \
    table.name = reinterpret_cast<decltype(table.name)>(::utility::find_function(set, #name));
