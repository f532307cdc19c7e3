// One frame: collect the workers' state, notice a job's end, choose the screen, fade between screens,
// and draw the panel with its shadow, title bar, screen and toast.
#include "draw/window.h"

#include "draw/screens/screens.h"
#include "draw/ui/chrome.h"
#include "draw/ui/palette.h"
#include "draw/ui/text.h"

#include "config/config.h"
#include "draw/ui/animation.h"

#include <algorithm>
#include <cmath>

namespace draw
{
    namespace
    {
        constexpr float fade_out_seconds = 0.12f;
        constexpr double fade_in_seconds = 0.3;
        constexpr float slide_pixels = 8.0f;
        constexpr float panel_rounding = 12.0f;
        constexpr float shadow_offset = 2.0f;
        constexpr float shadow_alpha = 40.0f;
        // Time-based effects that no tween drives, so the loop keeps drawing until they end.
        constexpr double outcome_icon_seconds = 0.63;  // the finished screen's icon grows and marks

        float clamp01(float value) { return std::clamp(value, 0.0f, 1.0f); }

        // The panel's shadow, beneath it and 2 px right and down. Under the opaque panel only its
        // right and bottom edges show, so only those bands are filled: a software renderer then
        // blends a few thousand pixels a frame instead of the whole panel once more, and the picture
        // is the same. While the window fades the panel is see-through, and the whole shadow is drawn.
        void draw_shadow(ImVec2 origin, float window_alpha)
        {
            ImDrawList* back = ImGui::GetBackgroundDrawList();
            const ImVec2 top_left(origin.x + shadow_offset, origin.y + shadow_offset);
            const ImVec2 bottom_right(origin.x + panel_width + shadow_offset, origin.y + panel_height + shadow_offset);
            const ImU32 colour = palette::with_alpha_byte(palette::shadow, shadow_alpha * clamp01(window_alpha));  // truncated to a whole alpha
            if (window_alpha < 1.0f)
            {
                back->AddRectFilled(top_left, bottom_right, colour, panel_rounding);
                return;
            }
            // Inside these lines the panel, rounded corners included, covers the shadow.
            const float covered_right = origin.x + panel_width - panel_rounding;
            const float covered_bottom = origin.y + panel_height - panel_rounding;
            const ImVec2 bands[][2] = {
                {ImVec2(covered_right, top_left.y), bottom_right},
                {ImVec2(top_left.x, covered_bottom), ImVec2(covered_right, bottom_right.y)},
            };
            for (const auto& band : bands)
            {
                back->PushClipRect(band[0], band[1], true);
                back->AddRectFilled(top_left, bottom_right, colour, panel_rounding);
                back->PopClipRect();
            }
        }

    }

    screen c_window::choose_screen() const
    {
        if (finished_ok)
            return screen::finished;
        if (failed)
            return screen::failed;
        if (running)
            return screen::busy;
        return uninstall_mode ? screen::uninstall : screen::install;
    }

    // Runs under `mutex`, in the first frame after the worker set `done`.
    void c_window::collect_finished_job()
    {
        running = false;
        finished_ok = succeeded;
        failed = !succeeded;
        finished_version = result_version;
        finished_signin_saved = result_signin_saved;
        finished_past_point_of_no_return = past_point_of_no_return;
        if (finished_ok)
            current_step = static_cast<int>(steps.size());
        // A failure after a cancel request was the user's cancel, but only while nothing was put in
        // place yet: past that point the installation ignores the request, and its failure is real.
        if (failed && cancel.load() && !uninstall_mode && !past_point_of_no_return)
        {
            failed = false;
            show_toast(*this, "Canceled. Nothing was installed.");
        }
    }

    // Moves `shown` toward the chosen view; returns how far the content is lifted below its place.
    float c_window::change_screen(const screen_view& view)
    {
        const bool animations = config::settings->animations;
        if (view.kind == shown.kind)
            shown = view;
        else if (animations)
        {
            screen_fade -= tween_delta() / fade_out_seconds;
            if (screen_fade <= 0)
            {
                screen_fade = 0;
                shown = view;
                reset_busy_animation(*this);
            }
        }
        else
        {
            reset_busy_animation(*this);
            shown = view;
        }
        if (shown.kind != view.kind)
        {
            in_transition = true;  // still fading out; the old screen only fades
            return 0.0f;
        }
        float eased = 1.0f;
        if (animations)
        {
            const double t = (ImGui::GetTime() - screen_shown_at) / fade_in_seconds;
            eased = t < 0 ? 0.0f : t > 1 ? 1.0f : static_cast<float>(1.0 - std::pow(1.0 - t, 3.0));
        }
        screen_fade = eased;
        in_transition = eased < 1.0f;
        return (1.0f - eased) * slide_pixels;
    }

    void c_window::draw_screen(ImDrawList* list, int ask_state_copy)
    {
        switch (shown.kind)
        {
        case screen::install:
            draw_install(list, ask_state_copy);
            break;
        case screen::uninstall:
            draw_uninstall(list);
            break;
        case screen::busy:
            draw_busy(list, shown);
            break;
        case screen::finished:
            draw_finish(list, shown, true);
            break;
        case screen::failed:
            draw_finish(list, shown, false);
            break;
        }
    }

    void c_window::keep_effects_running()
    {
        const double now = ImGui::GetTime();
        if ((shown.kind == screen::finished || shown.kind == screen::failed) && config::settings->animations)
            keep_animating_until(screen_shown_at + outcome_icon_seconds);
        if (shown.kind == screen::install && now - terms_nudge_at < nudge_ring_seconds)
            keep_animating_until(terms_nudge_at + nudge_ring_seconds);
    }

    void c_window::draw_panel(int ask_state_copy, float lift)
    {
        const ImVec2 origin(window_margin, window_margin);
        ImGui::SetNextWindowPos(origin);
        ImGui::SetNextWindowSize(ImVec2(panel_width, panel_height));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, panel_rounding);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, palette::panel_fill);
        ImGui::PushStyleColor(ImGuiCol_Border, palette::panel_edge);
        const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                       ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoNav;
        ImGui::Begin("Norla Setup", nullptr, flags);
        ImGui::PushFont(regular_font);
        ImDrawList* list = ImGui::GetWindowDrawList();

        if (config::settings->effects)
            draw_shadow(origin, window_alpha);

        draw_title_bar(list);
        const int screen_first = list->VtxBuffer.Size;
        // During a screen change or a closing fade the screen takes no input, without being dimmed.
        ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 1.0f);
        ImGui::BeginDisabled(in_transition || close_requested || minimize_requested);
        draw_screen(list, ask_state_copy);
        ImGui::EndDisabled();
        ImGui::PopStyleVar();
        fade_vertices(list, screen_first, screen_fade, lift);

        draw_toast(list);
        fade_vertices(list, 0, window_alpha);

        const bool item_hovered = ImGui::IsAnyItemHovered();
        drag_allowed = !close_requested && !minimize_requested && ImGui::IsWindowHovered() && !item_hovered &&
                       !item_hovered_last_frame && !ImGui::IsAnyItemActive();
        item_hovered_last_frame = item_hovered;

        ImGui::PopFont();
        ImGui::End();
        ImGui::PopStyleColor(2);
        ImGui::PopStyleVar(3);
    }

    void c_window::draw_frame()
    {
        animating = false;
        animation_table.frame_delta = tween_delta();
        std::wstring status_copy;
        int percent_copy = -1;
        int ask_state_copy = ask_unanswered;
        bool past_copy = false;
        {
            std::lock_guard lock(mutex);
            status_copy = status;
            percent_copy = percent;
            ask_state_copy = ask_state;
            past_copy = past_point_of_no_return;
            if (done && running)
                collect_finished_job();
        }
        can_cancel = running && !uninstall_mode && !past_copy;
        // The worker has published `done` and only has its wake-up and return left.
        if (!running && start_thread.joinable())
            start_thread.join();

        const float lift = change_screen(screen_view{choose_screen(), std::move(status_copy), percent_copy});
        draw_panel(ask_state_copy, lift);
        keep_effects_running();
        prune_animations();
    }
}
