#include "draw/ui/animation.h"

#include "config/config.h"
#include "draw/window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace draw
{
    tween_table& animation_table = *new tween_table;

    namespace
    {
        constexpr int prune_every_frames = 300;
        constexpr int stale_after_frames = 600;
        constexpr float hover_speed = 6.5f;  // about 0.15 s for a full change
        constexpr float press_speed = 14.0f;
    }

    float ease(int kind, float t)
    {
        switch (kind)
        {
        case ease_out_cubic:
            return 1 - (1 - t) * (1 - t) * (1 - t);
        case ease_in_out_cubic:
            return t < 0.5f ? 4 * t * t * t : 1 - 4 * (1 - t) * (1 - t) * (1 - t);
        case ease_out_back:
        {
            const float u = t - 1;
            return 1 + 2.6f * u * u * u + 1.6f * u * u;
        }
        default:
            return t;
        }
    }

    float tween_table::step(const std::string& id, bool target, int easing, float speed,
                            const animation_clock& clock)
    {
        animation_state& state = entries[id];
        const float goal = target ? 1.0f : 0.0f;
        state.last_frame = clock.frame;
        if (!clock.animations)
        {
            state.to = goal;
            state.progress = 1;
            state.value = state.from = goal;
            return goal;
        }
        if (state.to != goal || state.speed != speed || state.easing != easing)
        {
            state.from = state.value;
            state.to = goal;
            state.speed = speed;
            state.easing = easing;
            state.progress = 0;
        }
        else if (state.progress >= 1)
            return state.value;

        // A reversed tween covers only its shorter distance, in proportionally less time.
        const float distance = state.to - state.from;
        if (state.speed > 0 && std::fabs(distance) > 0)
        {
            const float p = state.progress + clock.delta * state.speed / std::fabs(distance);
            if (p < 1)
            {
                state.progress = p;
                state.value = state.from + distance * ease(state.easing, std::clamp(p, 0.0f, 1.0f));
                return state.value;
            }
        }
        state.progress = 1;
        state.value = state.to;
        return state.value;
    }

    bool tween_table::moving() const
    {
        return std::any_of(entries.begin(), entries.end(),
                           [](const auto& entry) { return entry.second.progress < 1; });
    }

    void tween_table::prune(int frame)
    {
        if (frame < next_prune_frame)
            return;
        next_prune_frame = frame + prune_every_frames;
        std::erase_if(entries, [frame](const auto& entry) { return frame - entry.second.last_frame > stale_after_frames; });
    }

    float animate(const std::string& id, bool target, int easing, float speed)
    {
        const animation_clock clock{ImGui::GetFrameCount(), tween_delta(), config::settings->animations};
        return animation_table.step(id, target, easing, speed, clock);
    }

    bool animations_moving() { return animation_table.moving(); }

    void prune_animations() { animation_table.prune(ImGui::GetFrameCount()); }

    hover_press animate_hover_press(const std::string& id, bool disabled)
    {
        hover_press result;
        bool hover_target = false;
        bool press_target = false;
        if (!disabled)
        {
            result.hovered = ImGui::IsItemHovered();
            // An item held down and dragged off stays lit until it is let go.
            press_target = ImGui::IsItemActive();
            hover_target = press_target;
            if (result.hovered)
            {
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                hover_target = true;
            }
        }
        result.hover = animate(id + "_h", hover_target, linear, hover_speed);
        result.press = animate(id + "_p", press_target, ease_out_cubic, press_speed);
        result.clicked = !disabled && ImGui::IsItemClicked(ImGuiMouseButton_Left);
        return result;
    }
}
