/*
 * Opens libraries in order and looks functions up across them, with the first failure recorded in
 * the set and later lookups cut short by it.
 */
#include "utility/shared_library.h"

#include <dlfcn.h>

namespace utility
{
    library_set open_libraries(std::initializer_list<const char*> sonames)
    {
        library_set set;
        for (const char* soname : sonames)
        {
            void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
            if (!handle)
            {
                const char* reason = ::dlerror();
                set.failure = reason ? reason : soname;
                break;
            }
            set.handles.push_back(handle);
        }
        return set;
    }

    void* find_function(library_set& set, const char* name)
    {
        // An earlier failure stays the reported reason instead of being replaced by the name of a
        // missing function.
        if (!set.failure.empty())
            return nullptr;
        for (void* handle : set.handles)
            if (void* function = ::dlsym(handle, name))
                return function;
        set.failure = std::string("missing function ") + name;
        return nullptr;
    }
}
