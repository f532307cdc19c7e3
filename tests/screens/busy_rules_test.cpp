// The busy screen's rules: the approval row, step matching, the block's place and the bar's fill.
#include "draw/screens/busy_rules.h"

#include "api/status.h"
#include "utility/uninstall.h"

#include <gtest/gtest.h>

namespace
{
    std::vector<draw::step> install_steps()
    {
        return {{L"Downloading Norla Launcher\u2026", "Downloading Norla Launcher"},
                {L"Verifying your download\u2026", "Verifying your download"},
                {L"Putting Norla in place\u2026", "Adding Norla to your app menu"}};
    }

    const std::wstring approval_status = L"Approve Setup in your browser.\nMatch this code: K7QX2M9D";

    TEST(step_matching, statuses_light_rows_by_prefix_and_never_move_back)
    {
        struct match_case
        {
            std::wstring status;
            int expected;
        };
        // Run in order against one list, as the statuses of one installation arrive.
        static const match_case cases[] = {
            {L"", -1},
            {api::status_checking, 0},  // the check lights the download row
            {L"Downloading Norla Launcher\u2026", 0},
            {L"Downloading Norla Launcher\u2026 42 MB", 0},
            {L"Verifying your download\u2026", 1},
            {L"Downloading Norla Launcher\u2026", 1},  // never back
            {L"Something else entirely", 1},           // no match leaves the rows
            {L"Putting Norla in place\u2026", 2},
            {L"Norla is installed. It's in your app menu.", 2},
        };
        std::vector<draw::step> steps = install_steps();
        int current = -1;
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            draw::match_step(steps, current, cases[i].status);
            EXPECT_EQ(current, cases[i].expected) << "case " << i;
        }
    }

    TEST(step_matching, uninstall_rows_light_in_the_uninstallers_order)
    {
        std::vector<draw::step> steps = {{utility::removing_app_status, "Removing the app"},
                                         {utility::removing_shortcuts_status, "Removing shortcuts"},
                                         {utility::deleting_data_status, "Deleting worlds and settings"}};
        int current = -1;
        const wchar_t* statuses[] = {utility::removing_app_status, utility::removing_shortcuts_status,
                                     utility::deleting_data_status};
        for (int i = 0; i < 3; ++i)
        {
            draw::match_step(steps, current, statuses[i]);
            EXPECT_EQ(current, i);
        }
    }

    TEST(approval_row, is_put_in_front_once_and_made_current)
    {
        std::vector<draw::step> steps = install_steps();
        int current = 0;  // the download row was lit by the check
        EXPECT_TRUE(draw::note_approval(steps, current, approval_status));
        ASSERT_EQ(steps.size(), 4u);
        EXPECT_TRUE(draw::is_approval_step(steps[0]));
        EXPECT_STREQ(steps[0].label, "Approve in your browser");
        EXPECT_EQ(current, 0);
        draw::match_step(steps, current, approval_status);
        EXPECT_EQ(current, 0);

        EXPECT_TRUE(draw::note_approval(steps, current, approval_status));  // later frames
        EXPECT_EQ(steps.size(), 4u);

        // After the approval the download row, now second, becomes current.
        EXPECT_FALSE(draw::note_approval(steps, current, L"Downloading Norla Launcher\u2026"));
        draw::match_step(steps, current, L"Downloading Norla Launcher\u2026");
        EXPECT_EQ(current, 1);
        EXPECT_EQ(steps.size(), 4u);

        std::vector<draw::step> none;
        int fresh = -1;
        EXPECT_TRUE(draw::note_approval(none, fresh, approval_status));
        EXPECT_EQ(none.size(), 1u);
        EXPECT_EQ(fresh, 0);
    }

    TEST(approval_code, is_the_last_eight_characters_shown_in_two_groups)
    {
        EXPECT_EQ(draw::approval_code(approval_status), L"K7QX2M9D");
        EXPECT_EQ(draw::shown_code(draw::approval_code(approval_status)), L"K7QX 2M9D");
        EXPECT_EQ(draw::approval_code(L"12345678"), L"");  // 8 characters or fewer: no code
        EXPECT_EQ(draw::approval_code(L"Approve"), L"");
    }

    TEST(block_top, centres_the_rows_and_follows_the_approval_note)
    {
        std::vector<draw::step> steps = install_steps();
        // Three rows of 36: S = 34 + 72 = 106.
        EXPECT_FLOAT_EQ(draw::block_top(steps, 0), (522 - (106 + 72.8f + 14 + 10 + 30)) * 0.5f + 44);
        EXPECT_FLOAT_EQ(draw::block_top({}, -1), 241.6f);

        int current = 0;
        draw::note_approval(steps, current, approval_status);
        // The current approval row is 54 high: S = 52 + 3 x 36 = 160, 27 px higher than four plain rows.
        const float with_note = draw::block_top(steps, 0);
        EXPECT_FLOAT_EQ(with_note, (522 - (160 + 72.8f + 14 + 10 + 30)) * 0.5f + 44);
        EXPECT_FLOAT_EQ(draw::block_top(steps, 1) - with_note, 9.0f);
    }

    TEST(progress_fraction, never_below_2_percent_and_moves_inside_the_download_share)
    {
        const std::vector<draw::step> steps = install_steps();
        struct fraction_case
        {
            int current;
            int percent;
            float expected;
        };
        static const fraction_case cases[] = {
            {-1, 50, 0.02f},          // nothing matched yet
            {0, -1, 0.02f},           // download, percent unknown: 0 of its share, floored at 2 %
            {0, 0, 0.02f},
            {0, 30, 0.1f},
            {0, 100, 1 / 3.0f},
            {0, 250, 1 / 3.0f},       // percent capped at 100
            {1, 70, 1.5f / 3},        // other rows count half, whatever the percent
            {2, -1, 2.5f / 3},        // the last step shows (n - 0.5) / n
            {3, -1, 1.0f},            // all done
            {7, 10, 1.0f},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_NEAR(draw::progress_fraction(steps, cases[i].current, cases[i].percent), cases[i].expected, 1e-6f)
                << "case " << i;
        EXPECT_FLOAT_EQ(draw::progress_fraction({}, 0, 50), 1.0f);
    }
}
