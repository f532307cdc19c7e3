// The spacing of animated frames: what the loop waits after a frame, by display and vsync.
#include "draw/pacing.h"

#include <gtest/gtest.h>

namespace
{
    struct pacing_case
    {
        bool vsync;
        int refresh_hz;
        double elapsed_seconds;  // the frame's time so far
        int wait_ms;
    };

    TEST(frame_pacing, waits_out_the_rest_of_the_refresh_period_only_without_vsync)
    {
        static const pacing_case cases[] = {
            {false, 60, 0.002, 15},    // 16.7 ms a frame: the rest, rounded up
            {false, 0, 0.002, 15},     // an unknown rate counts as 60 Hz
            {false, -1, 0.0, 17},
            {false, 144, 0.001, 6},    // 6.9 ms a frame
            {false, 30, 0.010, 24},
            {false, 60, 0.016, 1},     // 0.7 ms left still waits a whole millisecond
            {false, 60, 0.020, 0},     // a frame that took longer than its share: no wait
            {true, 60, 0.002, 1},      // the swap waited for the display already
            {true, 0, 0.050, 1},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            const pacing_case& c = cases[i];
            EXPECT_EQ(draw::make_pacing(c.vsync, c.refresh_hz).wait_ms(c.elapsed_seconds), c.wait_ms) << "case " << i;
        }
    }
}
