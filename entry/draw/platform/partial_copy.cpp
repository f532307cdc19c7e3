/*
 * Looks up five GLX functions through SDL and hands them out only as a complete set, once the
 * driver, the current context and the extension list have all passed. The table holds no window:
 * each copy asks GLX for the display and drawable current at that moment.
 */
#include "draw/platform/partial_copy.h"

#include <SDL.h>

#include <cstring>
#include <string_view>

namespace draw::platform
{
    namespace
    {
        template <typename T>
        void find(const char* name, T& target)
        {
            target = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
        }

        bool lists(const char* extensions, std::string_view name)
        {
            for (std::string_view rest = extensions ? extensions : ""; !rest.empty();)
            {
                // Whole names are compared, since a plain substring search would also accept a
                // longer name: looking for "GLX_a" in "GLX_a_b GLX_a" skips the first entry and
                // matches the second. At the last name `end` is npos, and substr takes all that
                // remains.
                const std::size_t end = rest.find(' ');
                if (rest.substr(0, end) == name)
                    return true;
                rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            }
            return false;
        }
    }

    bool find_partial_copy(partial_copy_calls& calls)
    {
        calls = partial_copy_calls{};
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!driver || std::strcmp(driver, "x11") != 0)
            return false;
        // Gathered in a local, so that a check failing further down leaves the caller's table all
        // null.
        partial_copy_calls found;
        find("glXGetCurrentContext", found.current_context);
        find("glXGetCurrentDisplay", found.current_display);
        find("glXGetCurrentDrawable", found.current_drawable);
        find("glXQueryExtensionsString", found.extensions);
        find("glXCopySubBufferMESA", found.copy_sub_buffer);
        // SDL may drive X11 through EGL, where no GLX context is current.
        if (!found.current_context || !found.current_display || !found.current_drawable || !found.extensions ||
            !found.copy_sub_buffer || !found.current_context())
            return false;
        Display* display = found.current_display();
        if (!display || !lists(found.extensions(display, DefaultScreen(display)), "GLX_MESA_copy_sub_buffer"))
            return false;
        calls = found;
        return true;
    }

    void copy_part(const partial_copy_calls& calls, int x, int y, int width, int height)
    {
        // One pointer answers for all five, because they are filled in together.
        if (calls.copy_sub_buffer)
            calls.copy_sub_buffer(calls.current_display(), calls.current_drawable(), x, y, width, height);
    }
}
