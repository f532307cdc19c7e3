// The pieces every screen shares: the header with the logo, title and subtitle. The title bar and
// the toast are methods of the window (draw::c_window::draw_title_bar, draw::c_window::draw_toast).
#pragma once

struct ImDrawList;
struct ImVec2;

namespace draw
{
    // Panel coordinates to Dear ImGui screen positions: the panel sits window_margin in.
    ImVec2 panel(float x, float y);

    // The logo scaled into the 42 x 44 box at (36, 59.5), then the title and subtitle beside it.
    void draw_header(ImDrawList* list, const char* title, const char* subtitle);

    // How long a toast stays, on the UI clock.
    inline constexpr double toast_seconds = 2.6;
}
