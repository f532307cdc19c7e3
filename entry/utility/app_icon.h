// The 256 by 256 app-menu icon made from the built-in logo, and the bilinear RGBA resize it shares with
// the window's logo texture.
#pragma once

#include <vector>

namespace utility
{
    // Bilinear resize of straight-alpha RGBA pixels (rows top to bottom, no padding) with pixel centres
    // aligned and edges clamped; every channel, alpha included, is interpolated alike and rounded half up.
    // Equal sizes copy the source exactly. A negative destination size throws std::length_error.
    std::vector<unsigned char> resample_rgba(const unsigned char* source, int source_width, int source_height,
                                             int width, int height);

    // Fits an RGBA image into a cleared 256 by 256 canvas, centred and keeping its proportions; images
    // of at least 512 by 512 are first halved until one side drops below 512.
    std::vector<unsigned char> fit_icon(std::vector<unsigned char> pixels, int width, int height);

    // Writes the logo as a 256 by 256 RGBA PNG to app_menu_icon_path (mode 0644, replaced atomically).
    void write_app_menu_icon();
}
