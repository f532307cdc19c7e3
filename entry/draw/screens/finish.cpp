// The finished and failed screens: an icon, a title, the body, an optional note, Close and the
// primary button ("Open Norla" or "Try again"), centred below the title bar.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "draw/screens/finish_rules.h"
#include "draw/ui/chrome.h"
#include "draw/ui/controls.h"
#include "draw/ui/palette.h"
#include "draw/ui/text.h"
#include "draw/window.h"

#include "config/config.h"
#include "utility/text.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

namespace draw
{
    namespace
    {
        // The body's lines are counted and drawn at this same width; if the two differed, the
        // block would be centred for the wrong height.
        constexpr float wrap_width = 380;
        // outcome_block_height carries this 22.4 as its own literal, so the two have to change
        // together.
        constexpr float line_height = 22.4f;

        void draw_icon(ImDrawList* list, ImVec2 c, bool ok, const icon_motion& motion)
        {
            const float s = motion.scale;
            // At t = 1 the disc has alpha 33 of 255, about 13 %, so the mark on top stands out.
            list->AddCircleFilled(c, 32 * s, palette::with_alpha_byte(ok ? palette::success : palette::danger, 33 * motion.t),
                                  64);
            if (ok)
            {
                // draw_check is given a corner rather than a centre: half of the 28 px size is
                // taken off c, which keeps the mark centred at any scale.
                draw_check(list, palette::with_alpha(palette::success, motion.t), c - ImVec2(14 * s, 14 * s), 28 * s, 3 * s,
                           motion.mark);
                return;
            }
            const std::uint32_t colour = palette::with_alpha(palette::warning, motion.t);
            // One unit of a 24-unit grid drawn 28 px wide, about 1.17 px at scale 1.
            const float k = 28 * s / 24;
            list->AddLine(c + ImVec2(0, -5 * k), c + ImVec2(0, k), colour, 3 * s);
            // The first two dots round off the ends of the stroke, their radius being half its
            // width; the third is the exclamation mark's point.
            for (float dy : {-5 * k, k, 5 * k})
                list->AddCircleFilled(c + ImVec2(0, dy), 1.5f * s, colour, 12);
        }

        // A status sentence that cannot be converted still leaves the screen something to say.
        std::string status_text(const std::wstring& status)
        {
            try
            {
                return utility::to_utf8(status);
            }
            catch (const std::exception& error)
            {
                return error.what();
            }
        }
    }

    void c_window::draw_finish(ImDrawList* list, const screen_view& view, bool ok)
    {
        // The facts are filled by position, and six of them are neighbouring bools, so a changed
        // field order in outcome_facts would compile and swap meanings silently.
        const outcome_texts texts = outcome_for({ok, uninstall_mode, failed, finished_signin_saved,
                                                 finished_past_point_of_no_return, erase_data,
                                                 status_text(view.status)});
        ImFont* regular = font(false, 14);
        const int lines = static_cast<int>(wrap_lines(regular, 14, texts.body, wrap_width).size());
        const bool note = texts.note != nullptr;
        const float top = outcome_block_top(lines, note);

        const double elapsed = ImGui::GetTime() - screen_shown_at;
        // The centre lies one radius (32) below the block's top, so the full-size disc starts
        // exactly at top.
        draw_icon(list, panel(270, top + 32), ok, icon_motion_at(elapsed, config::settings->animations));

        const float title_width = text_width(font(true, 24), 24, texts.title);
        draw_text_bold(list, texts.title.c_str(), palette::text, panel((panel_width - title_width) / 2, top + 82),
                       32.8f, 24);
        const float body = draw_wrapped_text(list, texts.body.c_str(), texts.body_colour, false, panel(270, 0).x,
                                             panel(0, top + 126.8f).y, wrap_width, line_height, 14);
        // The fixed steps from here down add up to outcome_block_height's constant: 126.8 + 12 +
        // 14 + 44 for the buttons is 196.8, and the note adds 29. Changing one step without the
        // other puts the block off centre.
        float y = top + 126.8f + body + 12;
        if (note)
        {
            const float width = text_width(font(false, 12.5f), 12.5f, texts.note);
            draw_text_regular(list, texts.note, palette::faint, panel((panel_width - width) / 2, y), 17, 12.5f);
            y += 29;
        }
        y += 14;

        const float close_width = text_size_padded("Close", 14, 18);
        const float primary_width = texts.primary ? text_size_padded(texts.primary, 14.5f, 26) : 0;
        // Close, an 8 px gap and the primary button are centred as one group; without a primary
        // button, Close is centred alone.
        const float x0 = texts.primary ? (panel_width - close_width - (primary_width + 8)) / 2
                                       : (panel_width - close_width) / 2;
        if (styled_button("##close_window", "Close", ghost, panel(x0, y), ImVec2(close_width, 44), 14))
            request_close();
        // The null test comes first, so a missing label never reaches styled_button. Both labels,
        // opening and retrying, lead to start().
        if (texts.primary &&
            styled_button("##again", texts.primary, primary, panel(x0 + close_width + 8, y), ImVec2(primary_width, 44), 14.5f))
            start();
    }
}
