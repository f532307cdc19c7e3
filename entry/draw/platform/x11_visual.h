// Finding an alpha-capable OpenGL visual on X11, so a compositing manager can blend the window's
// margin with the desktop. Xlib and GLX are loaded at run time through utility::shared_library: SDL2
// does the same, and a Wayland session or a missing library simply gives no visual.
#pragma once

namespace draw::platform
{
    // The visual id of a double-buffered RGBA8 GLX config with a 32-bit (alpha) visual, when a
    // compositing manager owns the screen's _NET_WM_CM_S<n> selection; 0 otherwise.
    unsigned long x11_alpha_visual();
}
