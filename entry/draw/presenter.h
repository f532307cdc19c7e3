// Draws a built frame and brings it to the window.
//
// Where the swap waits for the display, every frame is drawn whole and swapped, as drivers expect.
// Where it does not (Mesa's software renderers, many virtual machines and remote desktops), filling
// the whole window costs several milliseconds of CPU per frame, most of it for pixels that did not
// change: there, when the driver can show part of the back buffer without a swap, only the tiles
// the frame changed are drawn (draw/damage.h) and only they are copied to the window. Whenever the
// window lost what it showed (exposed, shown after being hidden) or changed its size or scale, the
// next frame is drawn whole and shown whole, so a tile the back buffer got wrong once is mended then
// rather than kept until its triangles change.
#pragma once

#include "draw/damage.h"

#include <SDL.h>
#include <imgui.h>

namespace draw
{
    class c_presenter
    {
    public:
        // Chooses how frames reach the window; the window's GL context must be current.
        void choose(bool vsync);
        bool chosen() const { return decided; }
        bool in_parts() const { return parts; }
        // Draws the frame (its clip rectangles may be narrowed) and presents it; false when the
        // graphics device was lost.
        bool present(SDL_Window* window, ImDrawData& data);
        // The window no longer shows the picture, or its size or scale changed: the next present
        // draws the whole frame anew (the damage record is forgotten) and shows all of it.
        void redraw_all()
        {
            damage.forget();
            exposed = true;
        }
        // The framebuffer pixels the last present drew anew; for tests.
        pixel_rect last_drawn() const { return drawn; }

    private:
        bool decided = false;
        bool parts = false;
        bool exposed = true;
        c_frame_damage damage;
        pixel_rect drawn;
    };
}
