/*
 * Draws the parts the screens have in common and converts panel coordinates to screen positions. A
 * toast passes through two steps: show_toast stores its text and end time on the window, then
 * draw_toast, called each frame, turns them into a fade and clears the text once it is over. The
 * title bar only records a minimize request or calls request_close. Motion comes from the shared
 * tween table, which reset_busy_animation also edits directly.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "draw/ui/chrome.h"

#include "draw/ui/animation.h"
#include "draw/ui/controls.h"
#include "draw/ui/palette.h"
#include "draw/ui/text.h"
#include "draw/window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace draw
{
    namespace
    {
        constexpr float toast_in_speed = 1 / 0.22f;
        constexpr float toast_out_speed = 1 / 0.18f;
        // Slightly longer than the 0.18 s fade-out, so the toast is gone by toast_until.
        constexpr double toast_leave_seconds = 0.2;  // the toast starts to leave this long before its end

        // A round title-bar button with its hover and press tweens; true when pressed.
        bool title_button(const char* id, const char* tween, float x, ImVec2* centre, hover_press* state)
        {
            ImGui::SetCursorScreenPos(panel(x, 10));
            ImGui::InvisibleButton(id, ImVec2(24, 24));
            *state = animate_hover_press(tween, false);
            // This is the middle of the 24-pixel button. It is rounded down to whole pixels and
            // handed back, so the caller's glyph sits on the same centre as the circle.
            const ImVec2 corner = panel(x, 10) + ImVec2(12, 12);
            *centre = ImVec2(std::floor(corner.x), std::floor(corner.y));
            // A full press shrinks the radius from 12 to 11.52; the clickable square keeps its
            // size.
            ImGui::GetWindowDrawList()->AddCircleFilled(
                *centre, 12 * (1 - 0.04f * state->press),
                lerp_color(palette::surface, palette::surface_hover, state->hover), 32);
            return state->clicked;
        }
    }

    ImVec2 panel(float x, float y) { return ImVec2(window_margin + x, window_margin + y); }

    void draw_header(ImDrawList* list, const char* title, const char* subtitle)
    {
        // Guards the divisions below. Without a logo the title stays where it is and the box is
        // left empty.
        if (logo_size.x > 0 && logo_size.y > 0)
        {
            // The smaller ratio keeps the proportions: an 84 x 44 logo gets 0.5, becomes 42 x 22
            // and sits 11 below the top of its box.
            const float scale = std::min(42 / logo_size.x, 44 / logo_size.y);
            const ImVec2 scaled = logo_size * scale;
            const ImVec2 corner = panel(36, 59.5f) + (ImVec2(42, 44) - scaled) / 2;
            list->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(logo_texture)), corner,
                           corner + scaled, ImVec2(0, 0), ImVec2(1, 1), palette::white);
        }
        draw_text_bold(list, title, palette::text, panel(92, 54), 32.8f, 24);
        draw_text_centered(list, subtitle, palette::muted, false, panel(92, 89.8f), 19.1f);
    }

    void c_window::draw_title_bar(ImDrawList* list)
    {
        // title_button tells its tweens the item is enabled, so this scope is what blocks hover
        // and clicks once a request is pending. The condition is read once, so a request made
        // below takes effect at the next call.
        ImGui::BeginDisabled(close_requested || minimize_requested);
        draw_text_bold(list, "Norla Setup", palette::faint, panel(16, 0), 44, 12.5f);

        ImVec2 centre;
        hover_press state;
        if (title_button("##minimize", "title_minimize", 470, &centre, &state))
            minimize_requested = true;
        std::uint32_t glyph = lerp_color(palette::ghost, palette::text, state.hover);
        list->AddRectFilled(centre - ImVec2(4.5f, 0.75f), centre + ImVec2(4.5f, 0.75f), glyph);

        if (title_button("##close", "title_close", 504, &centre, &state))
            request_close();
        glyph = lerp_color(palette::ghost, palette::text, state.hover);
        draw_cross(list, glyph, centre, 4, 1.5f);
        ImGui::EndDisabled();
    }

    void show_toast(c_window& window, const char* text)
    {
        window.toast_text = text;
        // Shown at 10.0 on this clock, a toast ends at 12.6 and starts to leave at 12.4.
        window.toast_until = ImGui::GetTime() + toast_seconds;
    }

    void c_window::draw_toast(ImDrawList* list)
    {
        const double now = ImGui::GetTime();
        const bool wanted = !toast_text.empty() && now < toast_until - toast_leave_seconds;
        // Sets redraw only when the wanted state flips, not on every frame.
        if (wanted != toast_shown)
        {
            toast_shown = wanted;
            redraw = true;
        }
        const float a = animate("toast", wanted, ease_out_cubic, wanted ? toast_in_speed : toast_out_speed);
        if (a <= 0.001f)
        {
            // The text has to outlast the fade-out, which still draws it. In the first frames of a
            // fade-in the alpha can be this low as well, hence the test.
            if (!wanted)
                toast_text.clear();
            return;
        }
        // The toast rises and grows as it appears: at a = 0.5 it sits 3 lower and is inset by
        // about 1.8 at each side.
        const float o = 1 - a;
        ImVec2 top_left = panel(24, 541 + 6 * o);
        ImVec2 bottom_right = panel(516, 582 + 6 * o);
        const ImVec2 inset = (bottom_right - top_left) * (0.0075f * o);
        top_left += inset;
        bottom_right -= inset;

        list->AddRectFilled(top_left + ImVec2(0, 8), bottom_right + ImVec2(0, 12), palette::with_alpha_byte(palette::shadow, 70 * a), 10);
        list->AddRectFilled(top_left, bottom_right, palette::with_alpha(palette::surface, a), 5);
        list->AddRect(top_left, bottom_right, palette::with_alpha_byte(palette::line, 31 * a), 5, 0, 1);

        ImFont* face = font(true, 14);
        // Leaves 14 on each side; a longer text is laid out at this width.
        const float room = (bottom_right.x - top_left.x) - 28;
        const float width = std::min(text_width(face, 14, toast_text), room);
        const ImVec2 at(std::floor((top_left.x + bottom_right.x - width) / 2),
                        text_top(top_left.y, bottom_right.y - top_left.y, 14));
        draw_text_faded(list, face, toast_text.c_str(), palette::with_alpha(palette::text, a), 14, at, room);
    }

    void reset_busy_animation(c_window& window)
    {
        window.copied_until = 0;
        window.screen_shown_at = ImGui::GetTime();
        // A kept entry would carry its old value into the next run, and one driven by rise could
        // not go back down.
        animation_table.entries.erase("busy_top");
        animation_table.entries.erase("busy_bar");
    }
}
