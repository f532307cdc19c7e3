/*
 * Picks the sentences that end a job and works out where their block sits and how the icon comes
 * in. The results depend on the arguments and the palette alone. The drawing code calls
 * outcome_for first, wraps the returned body to count its lines, and hands that count and the
 * note's presence to outcome_block_top, which builds on outcome_block_height.
 */
#include "draw/screens/finish_rules.h"

#include "draw/ui/animation.h"
#include "draw/ui/palette.h"

#include <algorithm>

namespace draw
{
    outcome_texts outcome_for(const outcome_facts& facts)
    {
        outcome_texts texts;
        texts.body_colour = palette::muted;
        // A finished removal returns before primary is set, so that screen offers Close alone.
        if (facts.ok && facts.uninstall_mode)
        {
            texts.title = "Norla was removed";
            texts.body = facts.erase_data ? "The app, its shortcuts and your Norla worlds are gone."
                                          : "Your worlds and instances are still in Norla\u2019s data folder.";
            return texts;
        }
        texts.primary = facts.ok ? "Open Norla" : "Try again";
        if (facts.ok)
        {
            texts.title = "Norla is ready";
            if (facts.failed)
            {
                texts.body = facts.status;  // the launcher could not be started
                texts.body_colour = palette::warning;
            }
            else
                texts.body = std::string("It\u2019s in your app menu.") +
                             (facts.signin_saved ? " You\u2019re signed in, so you can start playing."
                                                 : " You sign in with Microsoft the first time you play.");
            return texts;
        }
        texts.body = facts.status;
        if (facts.uninstall_mode)
            texts.title = "Uninstall didn\u2019t finish";
        else
        {
            texts.title = "Setup didn\u2019t finish";
            // The note's promise holds only before the point of no return, and it is given for a
            // failed install, not a failed uninstall.
            if (!facts.past_point_of_no_return)
                texts.note = "Nothing on your computer was changed.";
        }
        return texts;
    }

    float outcome_block_height(int body_lines, bool note) { return 196.8f + 22.4f * body_lines + (note ? 29 : 0); }

    // One line without a note is 219.2 high, so its top is 44 + (516 - 219.2) / 2 = 192.4.
    float outcome_block_top(int body_lines, bool note) { return 44 + (516 - outcome_block_height(body_lines, note)) / 2; }

    icon_motion icon_motion_at(double elapsed, bool animations)
    {
        if (!animations)
            return {1, 1, 1};
        const float e = static_cast<float>(elapsed);
        const float t = std::clamp(e / 0.38f, 0.0f, 1.0f);
        // The mark waits 0.18 s and then takes 0.45 s, which makes 0.63 s the end of the whole
        // motion.
        return {t, 0.6f + 0.4f * ease(ease_out_back, t), ease(ease_in_out_cubic, std::clamp((e - 0.18f) / 0.45f, 0.0f, 1.0f))};
    }
}
