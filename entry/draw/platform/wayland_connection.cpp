#include "draw/platform/wayland_connection.h"

#include "draw/platform/sdl.h"
#include "utility/shared_library.h"

#include <SDL_syswm.h>
#include <wayland-client-core.h>

#include <string>

#define NORLA_WAYLAND_FUNCTIONS(X) X(wl_display_get_error)

namespace draw::platform
{
    namespace
    {
        struct wayland_functions
        {
            NORLA_WAYLAND_FUNCTIONS(NORLA_FUNCTION_POINTER)
            std::string failure;  // why libwayland-client could not be used; empty when it can
        };

        const wayland_functions& wayland_library()
        {
            static const wayland_functions table = [] {
                utility::library_set set = utility::open_libraries({"libwayland-client.so.0"});
                wayland_functions table;
                NORLA_WAYLAND_FUNCTIONS(NORLA_FIND_FUNCTION)
                table.failure = set.failure;
                return table;
            }();
            return table;
        }

        // The connection SDL shows the window through; null when the window is not on Wayland.
        wl_display* display_of(SDL_Window* window)
        {
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            if (!window || !ok(SDL_GetWindowWMInfo(window, &info)) || info.subsystem != SDL_SYSWM_WAYLAND)
                return nullptr;
            return info.info.wl.display;
        }
    }

    bool display_lost(SDL_Window* window)
    {
        wl_display* display = display_of(window);
        if (!display)
            return false;
        const wayland_functions& wayland = wayland_library();
        // libwayland-client is SDL's own dependency, so it is always there; without it nothing can tell.
        if (!wayland.failure.empty())
            return false;
        // Set by the first read that found the socket closed, or by a fatal protocol error; a
        // connection never recovers from either.
        return wayland.wl_display_get_error(display) != 0;
    }
}
