// The setup's own controls and marks, drawn straight into draw lists: a check mark, a cross, a
// spinner, a button in six styles and an animated check box. Buttons and check boxes act on mouse
// press, not on release.
#pragma once

#include <cstdint>

struct ImDrawList;
struct ImVec2;

namespace draw
{
    enum button_style : int
    {
        primary = 0,
        danger = 1,
        secondary = 2,
        ghost = 3,
        quiet = 4,
        disabled = 5,
    };

    struct button_colours
    {
        std::uint32_t fill_rest, fill_hover, text_rest, text_hover;
    };
    button_colours colours_of(int style);

    // The mark in a 24-unit grid scaled to the square; t in [0, 1] is how much of it is drawn.
    void draw_check(ImDrawList* list, std::uint32_t colour, ImVec2 corner, float size, float thickness, float t);
    // An X of two flat-ended bars whose centre lines join the corners of a square of the half-size.
    void draw_cross(ImDrawList* list, std::uint32_t colour, ImVec2 centre, float half_size, float thickness);
    // A quarter arc that turns once every 0.9 s over a full ring.
    void draw_spinner(ImDrawList* list, std::uint32_t arc, std::uint32_t ring, ImVec2 centre, float size);

    // Submits an invisible button; true in the frame in which it was pressed.
    bool styled_button(const char* id, const char* label, int style, ImVec2 position, ImVec2 size, float font_size);
    // The whole row, label included, flips *value when pressed.
    void toggle_switch(const char* id, bool* value, const char* label, ImVec2 position);
}
