// The finished and failed screens' texts and block layout, apart from their drawing.
#pragma once

#include <cstdint>
#include <string>

namespace draw
{
    struct outcome_texts
    {
        std::string title;
        std::string body;
        std::uint32_t body_colour = 0;
        const char* note = nullptr;     // the line under the body, or null
        const char* primary = nullptr;  // the primary button's label, or null for none
    };

    struct outcome_facts
    {
        bool ok = false;              // the job succeeded
        bool uninstall_mode = false;
        bool failed = false;          // set after a success when the launcher could not be started
        bool signin_saved = false;
        bool past_point_of_no_return = false;
        bool erase_data = false;
        std::string status;           // the worker's last status or error sentence, UTF-8
    };

    outcome_texts outcome_for(const outcome_facts& facts);

    // The block's height for n body lines with or without a note, and its top in the band
    // from y 44 to 560.
    float outcome_block_height(int body_lines, bool note);
    float outcome_block_top(int body_lines, bool note);

    // The icon's animation at e seconds after the screen came in: scale, fade (t) and mark (m).
    struct icon_motion
    {
        float t, scale, mark;
    };
    // The icon is still after 0.63 s; the frame keeps rendering until then.
    icon_motion icon_motion_at(double elapsed, bool animations);
}
