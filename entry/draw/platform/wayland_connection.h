// Whether the Wayland compositor that shows the window is still there.
//
// When the compositor goes away (it is killed, or the user's session ends) SDL2 2.26 sends one quit
// event and then carries on as if nothing happened: its swap waits for frame callbacks that can no
// longer come, and when it had already read one that it can no longer dispatch, it loops inside
// SDL_GL_SwapWindow for ever, at most of a core and deaf to SIGTERM (SDL turns that into a quit
// event, which the loop never gets to read). On X11 Xlib ends the program itself when its server
// goes; on Wayland the loop asks here and ends the run.
//
// libwayland-client is opened on first use on Wayland (SDL has already loaded it), so an X11 start
// loads nothing more.
#pragma once

#include <SDL.h>

namespace draw::platform
{
    // True once the window's Wayland connection has failed for good (the compositor closed it or
    // reported a fatal error); always false on X11 and while the compositor is alive. UI thread only.
    bool display_lost(SDL_Window* window);
}
