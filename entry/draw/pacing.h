// How the main loop spaces the frames of an animation. Where the swap is synchronised with the
// display, the swap itself waits for the next refresh. Where it cannot be (Mesa's software renderers,
// many virtual machines and remote desktops) the loop waits out the rest of each frame's share of the
// refresh period itself, so an animation costs one frame per refresh instead of every core it can get.
#pragma once

namespace draw
{
    struct frame_pacing
    {
        bool vsync = false;              // the swap waits for the display
        double period_seconds = 1.0 / 60;  // between two refreshes of the display

        // How long to wait for events after an animated frame that has taken `elapsed_seconds` from
        // the start of its loop pass: the rest of its share of the refresh period, in whole
        // milliseconds rounded up so frames never come faster than the display shows them.
        int wait_ms(double elapsed_seconds) const;
    };

    // The pacing for a display of that refresh rate in Hz (0 or less: unknown, taken as 60 Hz).
    frame_pacing make_pacing(bool vsync, int refresh_hz);
}
