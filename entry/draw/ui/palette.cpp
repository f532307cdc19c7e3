/*
 * Works on colours packed in one 32-bit value, replacing the alpha byte or blending byte by byte,
 * with inputs clamped first so no channel spills into its neighbour.
 */
#include "draw/ui/palette.h"

#include <algorithm>

namespace draw
{
    std::uint32_t palette::with_alpha(std::uint32_t colour, float factor)
    {
        const auto alpha = static_cast<std::uint32_t>(255 * std::clamp(factor, 0.0f, 1.0f));
        return (colour & 0x00ffffffu) | (alpha << 24);
    }

    std::uint32_t palette::with_alpha_byte(std::uint32_t colour, float alpha)
    {
        const auto byte = static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 255.0f));
        return (colour & 0x00ffffffu) | (byte << 24);
    }

    std::uint32_t lerp_color(std::uint32_t a, std::uint32_t b, float t)
    {
        // Clamping keeps each blended channel between its two ends, so it fits its byte; 0x00 to
        // 0xFF at 0.5 gives 127.
        t = std::clamp(t, 0.0f, 1.0f);
        std::uint32_t result = 0;
        for (int shift = 0; shift < 32; shift += 8)
        {
            const float from = static_cast<float>((a >> shift) & 0xFF);
            const float to = static_cast<float>((b >> shift) & 0xFF);
            result |= static_cast<std::uint32_t>(from + (to - from) * t) << shift;
        }
        return result;
    }
}
