// Named tweens: every fade, slide, hover and press of the setup is one entry of a process-wide table,
// advanced by the code that draws it, once per frame. An entry that is not asked for does not move.
#pragma once

#include <string>
#include <unordered_map>

namespace draw
{
    enum easing : int
    {
        linear = 0,
        ease_out_cubic = 1,
        ease_in_out_cubic = 2,
        ease_out_back = 3,  // overshoots to about 1.09 before it settles
    };

    // The curve of the easing at t in [0, 1]; unknown kinds are linear.
    float ease(int kind, float t);

    struct animation_state
    {
        float value = 0;     // current output
        float from = 0;      // where the current tween started
        float to = 0;        // its target: 0 or 1, or any value for a glide or a rise
        float progress = 1;  // 0 to 1 along the current tween; 1 means finished
        float speed = 0;     // fraction of the whole 0-to-1 range covered per second
        int easing = 0;
        int last_frame = 0;  // frame count of the last request; pruning reads it
    };

    // What one request needs from the frame: the frame count, the frame delta and the
    // animations switch of the launcher settings.
    struct animation_clock
    {
        int frame = 0;
        float delta = 0;
        bool animations = true;
    };

    // Where a glide's new entry starts: from 0, or already resting at its first target.
    enum class glide_start
    {
        from_zero,
        at_target,
    };

    struct tween_table
    {
        std::unordered_map<std::string, animation_state> entries;
        int next_prune_frame = 0;  // frame count at or after which the next pruning pass runs
        // The tween step of the frame being built, set once a frame by the window (capped after an
        // idle wait so nothing jumps).
        float frame_delta = 0;

        tween_table() { entries.max_load_factor(1.0f); }

        // One step of the tween toward 1 (target true) or 0; returns its value.
        float step(const std::string& id, bool target, int easing, float speed, const animation_clock& clock);
        // A tween toward any value: each new target restarts it from where it stands, over `seconds`.
        float glide(const std::string& id, float target, float seconds, int easing, glide_start start,
                    const animation_clock& clock);
        // Eases up toward the newest target without starting from rest at each new one: every frame
        // closes the share of the gap that `lag_seconds` gives (a first-order lag), so a steadily
        // rising target is followed a short, steady distance behind. A lower target is held at the
        // current value: the entry never moves down.
        float rise(const std::string& id, float target, float lag_seconds, const animation_clock& clock);
        // Drops the entry; its next request starts it afresh.
        void forget(const std::string& id);
        bool moving() const;
        // Every 300 frames, drops the entries not requested for more than 600 frames.
        void prune(int frame);
    };

    // Created before main and never freed, so no frame can outlive it.
    extern tween_table& animation_table;

    // The frame's tween request: Dear ImGui's frame count and delta, the settings' animations switch.
    float animate(const std::string& id, bool target, int easing, float speed);
    float glide(const std::string& id, float target, float seconds, int easing, glide_start start);
    float rise(const std::string& id, float target, float lag_seconds);
    void forget_animation(const std::string& id);
    bool animations_moving();
    void prune_animations();

    struct hover_press
    {
        float hover = 0;
        float press = 0;
        bool hovered = false;
        bool clicked = false;  // the frame the left button went down over the item
    };

    // Hover and press tweens of the item submitted last; call right after the item.
    hover_press animate_hover_press(const std::string& id, bool disabled);
}
