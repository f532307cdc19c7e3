// What the screens share beyond the toolkit: the toast they set and the install screen's terms row.
#pragma once

#include "draw/window.h"

namespace draw
{
    // Shows the text as the window's toast for its 2.6 s; a later toast replaces an earlier one.
    void show_toast(c_window& window, const char* text);

    // The terms toggle, its sentence with the two links and the licence line, at a screen position.
    void draw_terms_row(c_window& window, ImDrawList* list, ImVec2 position);
}
