// What the screens share beyond the toolkit: the install screen's terms row.
#pragma once

#include "draw/window.h"

namespace draw
{
    // How long the ring round the terms toggle takes to fade after a refused Install.
    inline constexpr double nudge_ring_seconds = 0.9;

    // The terms toggle, its sentence with the two links and the licence line, at a screen position.
    void draw_terms_row(c_window& window, ImDrawList* list, ImVec2 position);
}
