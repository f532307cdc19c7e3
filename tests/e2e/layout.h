// Where the screens put their buttons and texts, in panel coordinates, for the end-to-end tests to
// click and to read back from screenshots. Text widths come from the program's own fonts (Inter at
// the sizes the screens bake), so a line on screen can be told from another by its width.
#pragma once

#include "draw/fonts.h"
#include "draw/ui/text.h"
#include "draw/window.h"
#include "support/gui/panel.h"

#include <imgui.h>

#include <cmath>
#include <string>
#include <string_view>

namespace e2e
{
    namespace gui = testing_support::gui;

    // One Dear ImGui context with the fonts built, for measuring only.
    inline void ensure_fonts()
    {
        static const bool ready = [] {
            ImGui::CreateContext();
            ImGui::GetIO().IniFilename = nullptr;
            draw::load_fonts(1.0f);
            unsigned char* pixels = nullptr;
            int width = 0, height = 0;
            ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
            return true;
        }();
        (void)ready;
    }

    inline float text_width(bool bold, float size, std::string_view text)
    {
        ensure_fonts();
        return draw::text_width(draw::font(bold, size), size, text);
    }

    // Checks that a row of the screenshot holds one line of that width (antialiased edges and side
    // bearings allowed for: a few pixels), centred on centre_x when one is given.
    inline ::testing::AssertionResult shows_line(const testing_support::picture& shot, gui::box row, bool bold,
                                                 float size, std::string_view text, float centre_x = -1,
                                                 gui::colour background = gui::panel_background)
    {
        const auto ink = gui::ink_extent(shot, row, background);
        if (!ink)
            return ::testing::AssertionFailure() << "nothing drawn where \"" << text << "\" belongs";
        const float expected = text_width(bold, size, text);
        if (std::abs(ink->width() - expected) > 3)
            return ::testing::AssertionFailure() << "a line " << ink->width() << " px wide where \"" << text
                                                 << "\" is " << expected << " px (from x " << ink->left << ")";
        if (centre_x >= 0 && std::abs((ink->left + ink->right) / 2.0f - centre_x) > 4)
            return ::testing::AssertionFailure() << "\"" << text << "\" is not centred on " << centre_x << " (x "
                                                 << ink->left << " to " << ink->right << ")";
        return ::testing::AssertionSuccess();
    }

    // The finished and failed screens: a block centred between y 44 and 560 made of the icon, the
    // title, the wrapped body, an optional note and the button row.
    struct outcome_layout
    {
        float top = 0;
        int body_lines = 0;
        float body_top = 0;
        float note_top = 0;
        float buttons_top = 0;
        float close_left = 0, close_width = 0;
        float primary_left = 0, primary_width = 0;  // 0 wide without a primary button

        outcome_layout(std::string_view body, bool note, const char* primary)
        {
            ensure_fonts();
            body_lines = static_cast<int>(draw::wrap_lines(draw::font(false, 14), 14, body, 380).size());
            const float height = 196.8f + 22.4f * body_lines + (note ? 29.0f : 0.0f);
            top = 44 + (516 - height) / 2;
            body_top = top + 126.8f;
            note_top = body_top + 22.4f * body_lines + 12;
            buttons_top = note_top + 14 + (note ? 29.0f : 0.0f);
            close_width = std::ceil(text_width(true, 14, "Close")) + 36;
            if (primary)
            {
                primary_width = std::ceil(text_width(true, 14.5f, primary)) + 52;
                close_left = (540 - close_width - (primary_width + 8)) / 2;
                primary_left = close_left + close_width + 8;
            }
            else
                close_left = (540 - close_width) / 2;
        }

        gui::box icon() const { return {250, static_cast<int>(top + 12), 290, static_cast<int>(top + 52)}; }
        gui::box title_row() const { return {40, static_cast<int>(top + 84), 500, static_cast<int>(top + 112)}; }
        gui::box body_row(int line) const
        {
            const int y = static_cast<int>(body_top + 22.4f * line);
            return {40, y + 2, 500, y + 20};
        }
        gui::box note_row() const { return {40, static_cast<int>(note_top + 1), 500, static_cast<int>(note_top + 16)}; }
        float buttons_middle() const { return buttons_top + 22; }
        float close_middle() const { return close_left + close_width / 2; }
        float primary_middle() const { return primary_left + primary_width / 2; }
    };

    // The first line of a wrapped body as the screen breaks it.
    inline std::string first_body_line(std::string_view body)
    {
        ensure_fonts();
        const auto lines = draw::wrap_lines(draw::font(false, 14), 14, body, 380);
        return lines.empty() ? std::string() : std::string(lines.front());
    }

    // Fixed points of the screens.
    inline constexpr float title_close_x = 516, title_close_y = 22;   // the title bar's close button
    inline constexpr float terms_box_x = 45, terms_box_y = 379.5f;    // "I agree…" box, no problem line
    inline constexpr float install_x = 270, install_y = 509;          // the Install button
    inline constexpr gui::box install_button{40, 490, 500, 528};
    inline constexpr gui::box shortcut_box{37, 331, 53, 347};
    inline constexpr gui::box terms_box{37, 371, 53, 387};
    inline constexpr gui::box footnote_row{36, 548, 504, 568};
    inline constexpr gui::box toast_card{30, 548, 510, 575};
    inline constexpr gui::box toast_text{32, 553, 508, 570};  // inside the card, which is its background
    inline constexpr gui::box path_text{40, 284, 410, 300};            // the install folder in its box
    inline constexpr gui::colour path_field{10, 10, 14};               // the path box's fill
    inline constexpr gui::box problem_line{36, 318, 504, 334};        // below the path box
    inline constexpr float erase_box_x = 45, erase_box_y = 147.5f;    // "Also delete worlds…" box
    inline constexpr gui::box erase_warning{64, 168, 420, 182};

    // The toast card has fully come in (its fill is solid) and carries a text.
    inline bool toast_shown(const testing_support::picture& shot)
    {
        return gui::has_colour(shot, toast_card, gui::surface, 3) &&
               gui::ink_extent(shot, toast_text, gui::surface).has_value() &&
               !gui::ink_extent(shot, {toast_text.x0, toast_text.y0, toast_text.x0 + 30, toast_text.y1}, gui::surface);
    }

    // The Change button beside the path box, 42 high at y 270.5, right-aligned at 504.
    inline float change_middle() { return 504 - (std::ceil(text_width(true, 13.5f, "Change")) + 28) / 2; }
    inline constexpr float change_y = 291.5f;

    // The uninstall screen's bottom row, right-aligned at 504, 44 high at y 528.
    inline float uninstall_width() { return std::ceil(text_width(true, 14, "Uninstall")) + 40; }
    inline float keep_width() { return std::ceil(text_width(true, 14, "Cancel")) + 32; }
    inline float uninstall_middle() { return 504 - uninstall_width() / 2; }
    inline float keep_middle() { return 504 - uninstall_width() - 8 - keep_width() / 2; }
    inline constexpr float bottom_row_y = 550;
}
