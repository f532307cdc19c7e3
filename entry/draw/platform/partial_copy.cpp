#include "draw/platform/glx_part.h"

#include <SDL.h>

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstring>
#include <string_view>

namespace draw::platform
{
    namespace
    {
        struct glx_calls
        {
            GLXContext (*current_context)() = nullptr;
            Display* (*current_display)() = nullptr;
            GLXDrawable (*current_drawable)() = nullptr;
            const char* (*extensions)(Display*, int) = nullptr;
            void (*copy_sub_buffer)(Display*, GLXDrawable, int, int, int, int) = nullptr;
        };

        template <typename T>
        void find(const char* name, T& target)
        {
            target = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
        }

        glx_calls& calls()
        {
            static glx_calls value;
            return value;
        }

        bool lists(const char* extensions, std::string_view name)
        {
            for (std::string_view rest = extensions ? extensions : ""; !rest.empty();)
            {
                const std::size_t end = rest.find(' ');
                if (rest.substr(0, end) == name)
                    return true;
                rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            }
            return false;
        }
    }

    bool glx_offers_part_copy()
    {
        glx_calls& x = calls();
        x = glx_calls{};
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!driver || std::strcmp(driver, "x11") != 0)
            return false;
        find("glXGetCurrentContext", x.current_context);
        find("glXGetCurrentDisplay", x.current_display);
        find("glXGetCurrentDrawable", x.current_drawable);
        find("glXQueryExtensionsString", x.extensions);
        glx_calls found = x;
        find("glXCopySubBufferMESA", found.copy_sub_buffer);
        // SDL may drive X11 through EGL, where no GLX context is current.
        if (!x.current_context || !x.current_display || !x.current_drawable || !x.extensions ||
            !found.copy_sub_buffer || !x.current_context())
            return false;
        Display* display = x.current_display();
        if (!display || !lists(x.extensions(display, DefaultScreen(display)), "GLX_MESA_copy_sub_buffer"))
            return false;
        x = found;
        return true;
    }

    void glx_copy_part(int x, int y, int width, int height)
    {
        const glx_calls& g = calls();
        if (g.copy_sub_buffer)
            g.copy_sub_buffer(g.current_display(), g.current_drawable(), x, y, width, height);
    }
}
