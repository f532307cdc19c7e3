// The finished and failed screens' texts, the block layout and the icon's motion.
#include "draw/screens/finish_rules.h"

#include <gtest/gtest.h>

namespace
{
    // One row of the table: the facts handed to outcome_for and the texts and colour it must
    // return. A null note or primary means that outcome has none.
    struct outcome_case
    {
        draw::outcome_facts facts;
        const char* title;
        const char* body;
        std::uint32_t colour;
        const char* note;
        const char* primary;
    };

    TEST(outcome, the_five_cases_have_their_texts)
    {
        // Both messages go in through the facts and are expected back as the body, so a row using
        // one proves the text is passed on unchanged.
        const char* start_failed = "Norla could not be opened. Try its app menu entry.";
        const char* error = "Installation canceled or timed out. You can try again.";
        // The facts are filled by position, so a member added in the middle of outcome_facts would
        // shift the flags of every row. The two failed setup rows differ only in the fifth flag:
        // false brings the note that nothing was changed, true drops it.
        const outcome_case cases[] = {
            {{true, false, false, true, false, false, ""}, "Norla is ready",
             "It\u2019s in your app menu. You\u2019re signed in, so you can start playing.", 0xffb0a0a0, nullptr, "Open Norla"},
            {{true, false, false, false, false, false, ""}, "Norla is ready",
             "It\u2019s in your app menu. You sign in with Microsoft the first time you play.", 0xffb0a0a0, nullptr,
             "Open Norla"},
            {{true, false, true, true, false, false, start_failed}, "Norla is ready", start_failed, 0xffa09cff, nullptr,
             "Open Norla"},
            {{true, true, false, false, false, true, ""}, "Norla was removed",
             "The app, its shortcuts and your Norla worlds are gone.", 0xffb0a0a0, nullptr, nullptr},
            {{true, true, false, false, false, false, ""}, "Norla was removed",
             "Your worlds and instances are still in Norla\u2019s data folder.", 0xffb0a0a0, nullptr, nullptr},
            {{false, false, true, false, false, false, error}, "Setup didn\u2019t finish", error, 0xffb0a0a0,
             "Nothing on your computer was changed.", "Try again"},
            {{false, false, true, false, true, false, error}, "Setup didn\u2019t finish", error, 0xffb0a0a0, nullptr,
             "Try again"},
            // The failed uninstall never has the note, whatever the latch says.
            {{false, true, true, false, false, false, error}, "Uninstall didn\u2019t finish", error, 0xffb0a0a0, nullptr,
             "Try again"},
            {{false, true, true, false, true, true, error}, "Uninstall didn\u2019t finish", error, 0xffb0a0a0, nullptr,
             "Try again"},
        };
        // The checks don't stop the loop, so one run reports every row that is off. Cases count
        // from 0: case 5 is the first failed setup.
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            const draw::outcome_texts texts = draw::outcome_for(cases[i].facts);
            EXPECT_EQ(texts.title, cases[i].title) << "case " << i;
            EXPECT_EQ(texts.body, cases[i].body) << "case " << i;
            EXPECT_EQ(texts.body_colour, cases[i].colour) << "case " << i;
            // Null is turned into an empty string on both sides, so a null and an empty note count
            // as equal here.
            EXPECT_STREQ(texts.note ? texts.note : "", cases[i].note ? cases[i].note : "") << "case " << i;
            EXPECT_STREQ(texts.primary ? texts.primary : "", cases[i].primary ? cases[i].primary : "") << "case " << i;
        }
    }

    TEST(outcome_block, height_and_top_follow_the_lines_and_the_note)
    {
        EXPECT_FLOAT_EQ(draw::outcome_block_height(0, false), 196.8f);
        EXPECT_FLOAT_EQ(draw::outcome_block_top(0, false), 203.6f);
        EXPECT_FLOAT_EQ(draw::outcome_block_height(0, true), 225.8f);
        EXPECT_FLOAT_EQ(draw::outcome_block_top(0, true), 189.1f);
        EXPECT_FLOAT_EQ(draw::outcome_block_height(1, true), 248.2f);
        EXPECT_FLOAT_EQ(draw::outcome_block_top(1, true), 177.9f);
        // Each further line lifts the block by 11.2 px.
        EXPECT_NEAR(draw::outcome_block_top(2, false) - draw::outcome_block_top(3, false), 11.2f, 1e-4f);
    }

    TEST(icon_motion, grows_with_overshoot_then_draws_its_mark)
    {
        const draw::icon_motion start = draw::icon_motion_at(0, true);
        EXPECT_FLOAT_EQ(start.t, 0);
        EXPECT_FLOAT_EQ(start.scale, 0.6f);
        EXPECT_FLOAT_EQ(start.mark, 0);
        // The mark is still undrawn at 0.18.
        EXPECT_FLOAT_EQ(draw::icon_motion_at(0.18, true).mark, 0);
        // The time is 0.2242. A scale that only rose towards 1 would fail here.
        EXPECT_GT(draw::icon_motion_at(0.59 * 0.38, true).scale, 1.03f);  // the overshoot
        const draw::icon_motion end = draw::icon_motion_at(0.63, true);
        EXPECT_FLOAT_EQ(end.t, 1);
        // The overshoot has to settle at exactly 1.
        EXPECT_FLOAT_EQ(end.scale, 1);
        EXPECT_FLOAT_EQ(end.mark, 1);

        // Same time as the first sample, so only the flag makes the difference: scale 1 instead of
        // 0.6.
        const draw::icon_motion still = draw::icon_motion_at(0, false);  // animations off: whole at once
        EXPECT_FLOAT_EQ(still.t, 1);
        EXPECT_FLOAT_EQ(still.scale, 1);
        EXPECT_FLOAT_EQ(still.mark, 1);
    }
}
