// The tween engine: easing curves, starts, reversals, restarts, snapping and pruning.
#include "draw/ui/animation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using draw::animation_clock;

    struct ease_case
    {
        int kind;
        float t;
        float expected;
    };

    TEST(ease, curves_at_known_points)
    {
        static const ease_case cases[] = {
            {draw::linear, 0.25f, 0.25f},
            {draw::ease_out_cubic, 0.5f, 0.875f},
            {draw::ease_out_cubic, 1.0f, 1.0f},
            {draw::ease_in_out_cubic, 0.25f, 0.0625f},
            {draw::ease_in_out_cubic, 0.5f, 0.5f},
            {draw::ease_in_out_cubic, 0.75f, 0.9375f},
            {draw::ease_out_back, 0.0f, 0.0f},
            {draw::ease_out_back, 1.0f, 1.0f},
            {draw::ease_out_back, 0.59f, 1.0907f},  // the overshoot
            {42, 0.3f, 0.3f},                       // unknown kinds are linear
            {-1, 0.7f, 0.7f},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_NEAR(draw::ease(cases[i].kind, cases[i].t), cases[i].expected, 1e-3f) << "case " << i;
    }

    class tween : public ::testing::Test
    {
    protected:
        // Steps the tween frame by frame until it stops, returning the frames it took.
        int run_to_end(const char* id, bool target, int easing, float speed, float delta)
        {
            int frames = 0;
            do
            {
                clock.frame++;
                clock.delta = delta;
                table.step(id, target, easing, speed, clock);
                ++frames;
            } while (table.entries[id].progress < 1 && frames < 10000);
            return frames;
        }

        draw::tween_table table;
        animation_clock clock{1, 0.01f, true};
    };

    TEST_F(tween, first_request_true_rises_from_zero_and_false_stays_at_zero)
    {
        EXPECT_FLOAT_EQ(table.step("off", false, draw::linear, 5, clock), 0.0f);
        EXPECT_FALSE(table.moving());

        const float first = table.step("on", true, draw::linear, 5, clock);
        EXPECT_NEAR(first, 0.05f, 1e-5f);  // 0.01 s at 5 per second
        EXPECT_TRUE(table.moving());
        // 0.2 s in all: about 19 more frames of 0.01 s, and then it rests at exactly 1.
        EXPECT_NEAR(run_to_end("on", true, draw::linear, 5, 0.01f), 19, 1);
        EXPECT_FLOAT_EQ(table.entries["on"].value, 1.0f);
        EXPECT_FALSE(table.moving());
    }

    TEST_F(tween, a_finished_tween_returns_its_value_without_moving)
    {
        run_to_end("done", true, draw::ease_out_cubic, 10, 0.05f);
        clock.delta = 1.0f;
        EXPECT_FLOAT_EQ(table.step("done", true, draw::ease_out_cubic, 10, clock), 1.0f);
        EXPECT_FLOAT_EQ(table.entries["done"].progress, 1.0f);
    }

    TEST_F(tween, reversal_runs_from_where_it_stands_in_proportional_time)
    {
        // Hover held for 0.4 of the range, then lost.
        clock.delta = 0.04f;
        for (int i = 0; i < 2; ++i)
            table.step("hover", true, draw::linear, 5, clock);
        ASSERT_NEAR(table.entries["hover"].value, 0.4f, 1e-5f);

        clock.delta = 0.01f;
        const float first = table.step("hover", false, draw::linear, 5, clock);
        EXPECT_FLOAT_EQ(table.entries["hover"].from, 0.4f);
        EXPECT_NEAR(first, 0.35f, 1e-5f);
        // A full change takes 0.2 s; 0.4 of it takes 0.08 s, that is 8 frames of 0.01 s.
        EXPECT_NEAR(run_to_end("hover", false, draw::linear, 5, 0.01f) + 1, 8, 1);
        EXPECT_FLOAT_EQ(table.entries["hover"].value, 0.0f);
    }

    TEST_F(tween, changing_speed_or_easing_restarts_from_the_current_value)
    {
        struct restart_case
        {
            int easing;
            float speed;
        };
        static const restart_case cases[] = {{draw::linear, 2.5f}, {draw::ease_out_cubic, 5}};
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            const std::string id = "restart" + std::to_string(i);
            clock.delta = 0.1f;
            table.step(id, true, draw::linear, 5, clock);
            ASSERT_NEAR(table.entries[id].value, 0.5f, 1e-5f);

            clock.delta = 0;  // no time passes: only the restart shows
            table.step(id, true, cases[i].easing, cases[i].speed, clock);
            const draw::animation_state& state = table.entries[id];
            EXPECT_FLOAT_EQ(state.from, 0.5f) << "case " << i;
            EXPECT_FLOAT_EQ(state.progress, 0.0f) << "case " << i;
            EXPECT_FLOAT_EQ(state.value, 0.5f) << "case " << i;
            EXPECT_EQ(state.easing, cases[i].easing) << "case " << i;
            EXPECT_FLOAT_EQ(state.speed, cases[i].speed) << "case " << i;
        }
    }

    TEST_F(tween, speed_zero_or_negative_completes_at_once)
    {
        for (float speed : {0.0f, -3.0f})
        {
            const std::string id = "speed" + std::to_string(speed);
            EXPECT_FLOAT_EQ(table.step(id, true, draw::linear, speed, clock), 1.0f) << speed;
            EXPECT_FLOAT_EQ(table.entries[id].progress, 1.0f) << speed;
        }
    }

    TEST_F(tween, animations_off_snaps_and_keeps_speed_and_easing)
    {
        clock.delta = 0.1f;
        table.step("snap", true, draw::ease_out_cubic, 2, clock);  // halfway in, moving
        ASSERT_TRUE(table.moving());

        clock.animations = false;
        EXPECT_FLOAT_EQ(table.step("snap", false, draw::linear, 9, clock), 0.0f);
        const draw::animation_state& state = table.entries["snap"];
        EXPECT_FLOAT_EQ(state.value, 0.0f);
        EXPECT_FLOAT_EQ(state.from, 0.0f);
        EXPECT_FLOAT_EQ(state.to, 0.0f);
        EXPECT_FLOAT_EQ(state.progress, 1.0f);
        EXPECT_EQ(state.easing, draw::ease_out_cubic);
        EXPECT_FLOAT_EQ(state.speed, 2.0f);
        EXPECT_FALSE(table.moving());
        EXPECT_FLOAT_EQ(table.step("snap", true, draw::linear, 9, clock), 1.0f);
    }

    TEST_F(tween, delta_is_the_frame_delta_not_accumulated_time)
    {
        // A 0.3 s ease-out (speed 1 / 0.3) after one frame of 0.15 s stands at ease(0.5).
        clock.delta = 0.15f;
        EXPECT_NEAR(table.step("glide", true, draw::ease_out_cubic, 1 / 0.3f, clock), 0.875f, 1e-4f);
    }

    TEST(prune, entries_older_than_600_frames_go_on_the_passes_every_300_frames)
    {
        draw::tween_table table;
        draw::animation_clock clock{100, 0.01f, true};
        table.step("old", true, draw::linear, 5, clock);
        int erased_at = -1;
        for (int frame = 100; frame <= 1100 && erased_at < 0; ++frame)
        {
            // A fresh entry every frame keeps the table busy, as real frames do.
            clock.frame = frame;
            table.step("busy", frame % 2 == 0, draw::linear, 5, clock);
            table.prune(frame);
            if (!table.entries.contains("old"))
                erased_at = frame;
        }
        // The passes run at frames 100, 400, 700 and 1000; at 700 the entry is exactly 600 behind.
        EXPECT_EQ(erased_at, 1000);
        EXPECT_TRUE(table.entries.contains("busy"));
        EXPECT_EQ(table.next_prune_frame, 1300);
    }

    TEST(prune, between_passes_nothing_is_touched)
    {
        draw::tween_table table;
        table.next_prune_frame = 5000;
        table.step("stale", true, draw::linear, 5, {1, 0.01f, true});
        table.prune(4999);
        EXPECT_TRUE(table.entries.contains("stale"));
        EXPECT_EQ(table.next_prune_frame, 5000);
        table.prune(5000);
        EXPECT_FALSE(table.entries.contains("stale"));
    }

    TEST_F(tween, a_glide_restarts_from_where_it_stands_at_each_new_target)
    {
        // A new entry that starts at its target rests there; one that starts from zero glides up.
        EXPECT_EQ(table.glide("top", 240, 0.3f, draw::ease_out_cubic, draw::glide_start::at_target, clock), 240);
        EXPECT_EQ(table.entries["top"].progress, 1);
        EXPECT_LT(table.glide("low", 240, 0.3f, draw::ease_out_cubic, draw::glide_start::from_zero, clock), 240);

        clock.delta = 0.15f;  // halfway through 0.3 s: the cubic ease-out has covered 7/8
        const float half = table.glide("top", 200, 0.3f, draw::ease_out_cubic, draw::glide_start::at_target, clock);
        EXPECT_NEAR(half, 240 - 40 * 0.875f, 1e-3f);
        // Turned back halfway: it starts from where it stood, not from its first place.
        clock.delta = 0.3f;
        EXPECT_EQ(table.glide("top", 250, 0.3f, draw::ease_out_cubic, draw::glide_start::at_target, clock), 250);
        EXPECT_NEAR(table.entries["top"].from, half, 1e-3f);

        clock.animations = false;
        EXPECT_EQ(table.glide("top", 100, 0.3f, draw::ease_out_cubic, draw::glide_start::at_target, clock), 100);
    }

    // A bar fed a steadily rising target, in frames of 1/60 s.
    TEST_F(tween, a_rise_follows_a_steady_target_closely_and_never_moves_down)
    {
        clock.delta = 1.0f / 60;
        float previous = 0;
        for (int frame = 1; frame <= 120; ++frame)
        {
            const float target = 0.5f * static_cast<float>(frame) / 120;  // half the bar in two seconds
            clock.frame = frame;
            const float value = table.rise("bar", target, 0.1f, clock);
            EXPECT_GE(value, previous) << "frame " << frame;
            EXPECT_LE(value, target) << "frame " << frame;
            if (frame >= 30)
            {
                EXPECT_NEAR(value, target, 0.03f) << "frame " << frame;
            }
            previous = value;
        }
        EXPECT_TRUE(table.moving());  // still behind the last target: the loop keeps drawing

        // A lower target holds the value; a higher one is reached and the entry comes to rest.
        EXPECT_EQ(table.rise("bar", 0.1f, 0.1f, clock), previous);
        for (int frame = 0; frame < 120; ++frame)
            table.rise("bar", 0.9f, 0.1f, clock);
        EXPECT_EQ(table.entries["bar"].value, 0.9f);
        EXPECT_FALSE(table.moving());

        clock.animations = false;  // jumps, and still never down
        EXPECT_EQ(table.rise("bar", 0.95f, 0.1f, clock), 0.95f);
        EXPECT_EQ(table.rise("bar", 0.5f, 0.1f, clock), 0.95f);
    }
}
