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
        float to = 0;        // its target, 0 or 1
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

    struct tween_table
    {
        std::unordered_map<std::string, animation_state> entries;
        int next_prune_frame = 0;  // frame count at or after which the next pruning pass runs

        tween_table() { entries.max_load_factor(1.0f); }

        // One step of the tween toward 1 (target true) or 0; returns its value.
        float step(const std::string& id, bool target, int easing, float speed, const animation_clock& clock);
        bool moving() const;
        // Every 300 frames, drops the entries not requested for more than 600 frames.
        void prune(int frame);
    };

    // Created before main and never freed, so no frame can outlive it.
    extern tween_table& animation_table;

    // The frame's tween request: Dear ImGui's frame count and delta, the settings' animations switch.
    float animate(const std::string& id, bool target, int easing, float speed);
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
