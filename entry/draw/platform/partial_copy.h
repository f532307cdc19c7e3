// Showing part of the back buffer in the window without a swap, through GLX_MESA_copy_sub_buffer
// (Mesa's drivers on X11, its software renderers included). Unlike a swap, the copy leaves the back
// buffer's pixels defined, so the next frame needs to draw only what changed. The GLX entry points
// are looked up through SDL, which loaded the GL library; they are kept in the platform layer's
// state record (platform/sdl.cpp), not here.
#pragma once

#include <GL/glx.h>
#include <X11/Xlib.h>

namespace draw::platform
{
    // The GLX calls the copy needs; all null until find_partial_copy found them for a context.
    struct partial_copy_calls
    {
        GLXContext (*current_context)() = nullptr;
        Display* (*current_display)() = nullptr;
        GLXDrawable (*current_drawable)() = nullptr;
        const char* (*extensions)(Display*, int) = nullptr;
        void (*copy_sub_buffer)(Display*, GLXDrawable, int, int, int, int) = nullptr;
    };

    // Whether the current context is a GLX one that offers the copy; `calls` gets what the copy
    // needs, or stays all null when it is not offered.
    bool find_partial_copy(partial_copy_calls& calls);
    // Copies the rectangle (GL window coordinates: x, y from the bottom-left corner) of the current
    // drawable's back buffer to its window; does nothing unless find_partial_copy filled `calls`.
    void copy_part(const partial_copy_calls& calls, int x, int y, int width, int height);
}
