#include "draw/pacing.h"

#include <cmath>

namespace draw
{
    namespace
    {
        constexpr int unknown_refresh_hz = 60;
        // With vsync the swap has already waited; the loop only looks for events once more.
        constexpr int vsync_wait_ms = 1;
    }

    int frame_pacing::wait_ms(double elapsed_seconds) const
    {
        if (vsync)
            return vsync_wait_ms;
        const double rest = period_seconds - elapsed_seconds;
        return rest > 0 ? static_cast<int>(std::ceil(rest * 1000)) : 0;
    }

    frame_pacing make_pacing(bool vsync, int refresh_hz)
    {
        const int hz = refresh_hz > 0 ? refresh_hz : unknown_refresh_hz;
        return frame_pacing{vsync, 1.0 / hz};
    }
}
