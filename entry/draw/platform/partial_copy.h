// Showing part of the back buffer in the window without a swap, through GLX_MESA_copy_sub_buffer
// (Mesa's drivers on X11, its software renderers included). Unlike a swap, the copy leaves the back
// buffer's pixels defined, so the next frame needs to draw only what changed. The GLX entry points
// are looked up through SDL, which loaded the GL library.
#pragma once

namespace draw::platform
{
    // Whether the current context is a GLX one that offers the copy.
    bool glx_offers_part_copy();
    // Copies the rectangle (GL window coordinates: x, y from the bottom-left corner) of the current
    // drawable's back buffer to its window; does nothing unless glx_offers_part_copy() said yes.
    void glx_copy_part(int x, int y, int width, int height);
}
