// The pieces every screen shares: the panel's size and coordinates, the header with the logo, title
// and subtitle, and the toast. The title bar and the drawing of the toast are methods of the window
// (draw::c_window::draw_title_bar, draw::c_window::draw_toast).
#pragma once

struct ImDrawList;
struct ImVec2;

namespace draw
{
    class c_window;

    // The panel the screens draw on; the window is this plus window_margin on every side.
    inline constexpr float panel_width = 540.0f;
    inline constexpr float panel_height = 600.0f;

    // Panel coordinates to Dear ImGui screen positions: the panel sits window_margin in.
    ImVec2 panel(float x, float y);

    // The logo scaled into the 42 x 44 box at (36, 59.5), then the title and subtitle beside it.
    void draw_header(ImDrawList* list, const char* title, const char* subtitle);

    // How long a toast stays, on the UI clock.
    inline constexpr double toast_seconds = 2.6;
    // Shows the text as the window's toast for toast_seconds; a later toast replaces an earlier one.
    void show_toast(c_window& window, const char* text);
}
