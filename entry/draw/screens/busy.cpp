// The busy screen: title, progress bar, one row per step of the job, the approval code with its
// Copy button while the browser approval waits, the footer and, for installations, Cancel.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "draw/platform/sdl.h"
#include "draw/screens/busy_rules.h"
#include "draw/ui/animation.h"
#include "draw/ui/chrome.h"
#include "draw/ui/controls.h"
#include "draw/ui/palette.h"
#include "draw/ui/text.h"

#include "utility/text.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

namespace draw
{
    namespace
    {
        constexpr double copied_seconds = 1.5;

        // The block glides to its new place when a row appears or its note goes; a first visit puts
        // it in place at once.
        constexpr float block_glide_seconds = 0.3f;
        // How far behind the work the bar may trail: a steady download is followed about this many
        // seconds late, and a new step's jump is 95 % covered in three times this.
        constexpr float bar_lag_seconds = 0.1f;

        void draw_copy_button(c_window& window, ImDrawList* list, const std::wstring& status, float y, double now)
        {
            const std::string code = utility::to_utf8(approval_code(status));
            const std::string shown = utility::to_utf8(shown_code(approval_code(status)));
            const char* label = now < window.copied_until ? "Copied" : "Copy";
            const float w = text_size_padded(label, 12.5f, 8);
            if (styled_button("##copy", label, quiet, panel(496 - w, y + 5), ImVec2(w, 24), 12.5f))
            {
                if (platform::ok(SDL_SetClipboardText(code.c_str())))
                    window.copied_until = now + copied_seconds;
                else
                {
                    window.copied_until = 0;
                    show_toast(window, "The clipboard is busy. Try copying again.");
                }
            }
            if (now < window.copied_until)
                window.keep_animating_until(window.copied_until);  // "Copied" turns back by itself
            const float pill = text_width(font(true, 13), 13, shown) + 16;
            const ImVec2 left = panel(496 - w - 6 - pill, y + 5);
            list->AddRectFilled(left, panel(496 - w - 6, y + 29), palette::pill, 4);
            draw_text_bold(list, shown.c_str(), palette::text, left + ImVec2(8, 0), 24, 13);
        }

        void draw_row_icon(ImDrawList* list, const std::string& name, int i, int current, float y, c_window& window)
        {
            const ImVec2 centre = panel(53, y + 17);
            if (i < current)
            {
                const float a = animate(name + "_done", true, linear, 4.5454545f);
                draw_check(list, palette::with_alpha(palette::success, a), centre - ImVec2(8, 8), 16, 2, 1);
                return;
            }
            forget_animation(name + "_done");  // a row that becomes done fades its check in anew
            if (i == current)
            {
                draw_spinner(list, palette::accent, palette::line, centre, 14);
                window.animating = true;
            }
            else
                list->AddCircleFilled(centre, 3, palette::line_hover, 12);
        }
    }

    void c_window::draw_busy(ImDrawList* list, const screen_view& view)
    {
        const double now = ImGui::GetTime();
        const bool approving = note_approval(steps, current_step, view.status);
        match_step(steps, current_step, view.status);
        const int n = static_cast<int>(steps.size());
        const int c = current_step;

        const float top = glide("busy_top", block_top(steps, c), block_glide_seconds, ease_out_cubic,
                                glide_start::at_target);
        draw_text_bold(list, uninstall_mode ? "Removing Norla" : "Installing Norla", palette::text, panel(44, top), 32.8f,
                       24);

        // A fresh entry starts at 0, so the bar grows from empty on every visit.
        const float fraction = rise("busy_bar", progress_fraction(steps, c, view.percent), bar_lag_seconds);
        list->AddRectFilled(panel(44, top + 46.8f), panel(496, top + 52.8f), palette::bar_track, 3);
        const float right = std::clamp(44 + 452 * fraction, 44.0f, 496.0f);
        list->AddRectFilled(panel(44, top + 46.8f), panel(right, top + 52.8f), palette::accent, 3);

        float y = top + 72.8f;
        for (int i = 0; i < n; ++i)
        {
            const step& row = steps[i];
            const std::string name = std::string("step_") + row.label;
            const float lit = animate(name + "_lit", c >= i, linear, 5);
            draw_row_icon(list, name, i, c, y, *this);
            // The label goes from faint grey to white as the row lights.
            const std::uint32_t colour = lerp_color(palette::faint, palette::text, lit);
            draw_text_centered(list, row.label, colour, i == c, panel(74, y), 34);

            if (i == c && approving && is_approval_step(row) && view.status.size() > 8)
                draw_copy_button(*this, list, view.status, y, now);
            if (i == c && is_download_step(row) && view.percent >= 0)
            {
                const std::string text = std::to_string(std::min(view.percent, 100)) + "%";
                const float width = text_width(font(false, 12.5f), 12.5f, text);
                draw_text_regular(list, text.c_str(), palette::faint, panel(496 - width, y), 34, 12.5f);
            }
            if (i == c && is_approval_step(row))
            {
                const int first = list->VtxBuffer.Size;
                draw_text_regular(list, "Type this code on the Norla page that opened.", palette::faint,
                                  panel(74, y + 28), 18, 12.5f);
                fade_vertices(list, first, animate(name + "_note", true, linear, 4));
                y += 18;
            }
            else
                forget_animation(name + "_note");
            y += 36;
        }

        draw_text_regular(list, "Keep this window open until setup finishes.", palette::faint, panel(44, y + 22), 30,
                          12.5f);
        if (uninstall_mode)
            return;
        // Past "Putting Norla in place…" a cancel no longer stops the installation, so none is offered,
        // not even a "Canceling…" left from a request that came too late to stop it.
        if (!can_cancel)
            return;
        const bool canceling = cancel.load();
        const char* label = canceling ? "Canceling\u2026" : "Cancel";
        const float w = text_size_padded(label, 13, 10);
        ImGui::BeginDisabled(canceling);
        if (styled_button("##cancel", label, quiet, panel(496 - w, y + 22), ImVec2(w, 30), 13))
            request_close();
        ImGui::EndDisabled();
    }
}
