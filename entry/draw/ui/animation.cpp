/*
 * Moves named values toward their targets a little per request. The free functions build a clock
 * from the current frame and pass it to the shared table, whose methods find or create the entry,
 * stamp it with the frame number and advance it by the frame delta. Progress below 1 marks an
 * entry as moving, and the stamp decides when pruning drops it. The table's frame_delta has to be
 * set before a frame's requests, and a moving entry requested twice in one frame advances twice.
 */
#include "draw/ui/animation.h"

#include "config/config.h"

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
        // About 0.07 s for a full press.
        constexpr float press_speed = 14.0f;
        // A rise this close to its target has arrived: well under a pixel of the widest bar.
        constexpr float rise_settled = 0.0005f;

        animation_clock frame_clock()
        {
            // config::settings is dereferenced on every request, so it has to be set up before the
            // first one.
            return animation_clock{ImGui::GetFrameCount(), animation_table.frame_delta, config::settings->animations};
        }

        // Puts the entry at rest on the value.
        void settle(animation_state& state, float value)
        {
            state.value = state.from = state.to = value;
            state.progress = 1;
        }
    }

    float ease(int kind, float t)
    {
        switch (kind)
        {
        case ease_out_cubic:
            return 1 - (1 - t) * (1 - t) * (1 - t);
        case ease_in_out_cubic:
            // The two halves meet at t = 0.5, where both give 0.5; at t = 0.25 the first gives
            // 0.0625.
            return t < 0.5f ? 4 * t * t * t : 1 - 4 * (1 - t) * (1 - t) * (1 - t);
        case ease_out_back:
        {
            // u runs from -1 to 0, so the curve starts at 1 - 2.6 + 1.6 = 0, peaks near t = 0.59
            // and ends on exactly 1.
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
        // A missing entry is created at rest on 0, so a first request for false stays at 0 and one
        // for true rises from there.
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
        // A changed speed or easing restarts the tween just as a new target does. It starts from
        // the present value, so the output does not jump.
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
        // Reversed at 0.4 with speed 6.5 and a 0.016 s frame, p becomes 0.016 * 6.5 / 0.4 = 0.26,
        // and a linear value falls to 0.296. The distance test also keeps the division from a zero
        // divisor.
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
        // Reached on arrival, with no distance to cover, or with a speed of zero or less, which
        // jumps straight to the target.
        state.progress = 1;
        state.value = state.to;
        return state.value;
    }

    float tween_table::glide(const std::string& id, float target, float seconds, int easing, glide_start start,
                             const animation_clock& clock)
    {
        // Has to be asked before the lookup below, which creates the entry.
        const bool fresh = !entries.contains(id);
        animation_state& state = entries[id];
        state.last_frame = clock.frame;
        if (!clock.animations || (fresh && start == glide_start::at_target))
        {
            settle(state, target);
            return target;
        }
        // Unlike step, a restart takes the full duration however short the distance. A target that
        // changes every frame therefore restarts the curve every frame.
        if (state.to != target)
        {
            state.from = state.value;
            state.to = target;
            state.progress = 0;
        }
        state.easing = easing;
        if (state.progress < 1)
        {
            // With a 0.016 s frame and a 0.2 s glide, progress grows by 0.08. A duration of zero
            // or less finishes at once.
            state.progress = seconds > 0 ? std::min(1.0f, state.progress + clock.delta / seconds) : 1.0f;
            state.value = state.from + (state.to - state.from) * ease(state.easing, state.progress);
        }
        return state.value;
    }

    float tween_table::rise(const std::string& id, float target, float lag_seconds, const animation_clock& clock)
    {
        animation_state& state = entries[id];
        state.last_frame = clock.frame;
        const float goal = std::max(target, state.value);
        if (!clock.animations || lag_seconds <= 0)
        {
            settle(state, goal);
            return goal;
        }
        state.from = state.value;
        state.to = goal;
        // The share of the gap a frame closes depends on its length only, not on how many frames run.
        state.value += (goal - state.value) * (1 - std::exp(-clock.delta / lag_seconds));
        // The approach slows as the gap shrinks: with a gap of 0.1, a lag of 0.25 s and a 0.016 s
        // frame it closes about 0.006. Without this cut-off the entry would go on counting as
        // moving long after the change stopped being visible.
        if (goal - state.value < rise_settled)
            settle(state, goal);
        else
            state.progress = 0;  // still moving, so the loop keeps drawing
        return state.value;
    }

    void tween_table::forget(const std::string& id) { entries.erase(id); }

    bool tween_table::moving() const
    {
        // An entry left in mid-tween counts as moving until it is requested to its end, forgotten
        // or pruned.
        return std::any_of(entries.begin(), entries.end(),
                           [](const auto& entry) { return entry.second.progress < 1; });
    }

    void tween_table::prune(int frame)
    {
        if (frame < next_prune_frame)
            return;
        next_prune_frame = frame + prune_every_frames;
        // With a call every frame, passes fall on frames 0, 300, 600 and 900, so an entry last
        // requested on frame 100 goes on frame 900. If requested again it is a new entry.
        std::erase_if(entries, [frame](const auto& entry) { return frame - entry.second.last_frame > stale_after_frames; });
    }

    float animate(const std::string& id, bool target, int easing, float speed)
    {
        return animation_table.step(id, target, easing, speed, frame_clock());
    }

    float glide(const std::string& id, float target, float seconds, int easing, glide_start start)
    {
        return animation_table.glide(id, target, seconds, easing, start, frame_clock());
    }

    float rise(const std::string& id, float target, float lag_seconds)
    {
        return animation_table.rise(id, target, lag_seconds, frame_clock());
    }

    void forget_animation(const std::string& id) { animation_table.forget(id); }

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
        // Both tweens are requested for a disabled item too, so one disabled under the mouse fades
        // out instead of freezing half lit. The suffixes keep the two entries apart under one id.
        result.hover = animate(id + "_h", hover_target, linear, hover_speed);
        result.press = animate(id + "_p", press_target, ease_out_cubic, press_speed);
        result.clicked = !disabled && ImGui::IsItemClicked(ImGuiMouseButton_Left);
        return result;
    }
}
