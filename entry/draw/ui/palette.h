// The setup's colours, packed as Dear ImGui packs them: 0xAABBGGRR (alpha on top, red lowest).
// The #RRGGBB beside each is how a designer would write it.
#pragma once

#include <cstdint>

namespace draw::palette
{
    inline constexpr std::uint32_t text = 0xfff5f2f2;           // #F2F2F5 titles, labels, button text
    inline constexpr std::uint32_t muted = 0xffb0a0a0;          // #A0A0B0 subtitles, bodies, quiet text
    inline constexpr std::uint32_t ghost = 0xffd0c3c3;          // #C3C3D0 ghost text, title-bar icons, field labels
    inline constexpr std::uint32_t faint = 0xff8f8080;          // #80808F caption, notes, hints, footers
    inline constexpr std::uint32_t accent = 0xffa85fff;         // #FF5FA8 primary, check box, spinner
    inline constexpr std::uint32_t accent_hover = 0xffb567ff;   // #FF67B5
    inline constexpr std::uint32_t ink = 0xff10061a;            // #1A0610 text on the accent
    inline constexpr std::uint32_t danger = 0xff4d48e5;         // #E5484D danger button, failure disc
    inline constexpr std::uint32_t danger_hover = 0xff534ef7;   // #F74E53
    inline constexpr std::uint32_t white = 0xffffffff;
    inline constexpr std::uint32_t surface = 0xff2e2424;        // #24242E secondary buttons, toast card
    inline constexpr std::uint32_t surface_hover = 0xff382d2d;  // #2D2D38
    inline constexpr std::uint32_t veil_rest = 0x008c7f7f;      // ghost and quiet fill at rest (none)
    inline constexpr std::uint32_t veil_hover = 0x1f8c7f7f;     // ghost and quiet fill when hovered
    inline constexpr std::uint32_t warning = 0xffa09cff;        // #FF9CA0 warnings, errors, failure mark
    inline constexpr std::uint32_t success = 0xff8fd957;        // #57D98F success mark and disc
    inline constexpr std::uint32_t line = 0x1fffffff;           // spinner ring, toast border, resting borders
    inline constexpr std::uint32_t line_hover = 0x33ffffff;     // check-box border at rest, hovered borders
    inline constexpr std::uint32_t tooltip = 0xff211a1a;        // #1A1A21
    inline constexpr std::uint32_t shadow = 0x46000000;         // toast shadow
    inline constexpr std::uint32_t field = 0xff0e0a0a;          // code box and path box fill
    inline constexpr std::uint32_t selection = 0x59a85fff;      // selected text in the code field
    inline constexpr std::uint32_t bar_track = 0xff2b2222;      // progress bar track
    inline constexpr std::uint32_t pill = 0xff2e2424;           // approval code pill
    inline constexpr std::uint32_t panel_fill = 0xff140f0f;     // #0F0F14 the panel's background
    inline constexpr std::uint32_t panel_edge = 0x12ffffff;     // white at alpha 18, the panel's edge

    // The colour with its alpha byte replaced by 255 x factor (0 below 0, 255 above 1, truncated).
    std::uint32_t with_alpha(std::uint32_t colour, float factor);
    // The colour with its alpha byte replaced by the given alpha (0 to 255, truncated).
    std::uint32_t with_alpha_byte(std::uint32_t colour, float alpha);
}

namespace draw
{
    // Channel by channel from a (t = 0) to b (t = 1); t is clamped to [0, 1].
    std::uint32_t lerp_color(std::uint32_t a, std::uint32_t b, float t);
}
