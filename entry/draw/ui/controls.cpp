/*
 * Draws the interactive controls and small glyphs straight into Dear ImGui draw lists. A control
 * first submits an invisible button, which gives it hit testing and an id; that id names its
 * tweens, and their values then blend the colours and shrink the shape. The item helpers read the
 * item submitted last, so they have to run before another is submitted. The glyph functions keep
 * no state and take position, size and colour from the caller.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "draw/ui/controls.h"

#include "draw/ui/animation.h"
#include "draw/window.h"
#include "draw/ui/palette.h"
#include "draw/ui/text.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace draw
{
    namespace
    {
        constexpr float spinner_turn_seconds = 0.9f;
        constexpr float toggle_label_size = 14.0f;

        float length(ImVec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

        // The id depends on Dear ImGui's id stack as well as the label, so equal labels under
        // different parents get separate tweens.
        std::string item_tween_id() { return std::to_string(ImGui::GetItemID()); }

        // Picks up an enclosing BeginDisabled as well.
        bool item_disabled() { return (ImGui::GetItemFlags() & ImGuiItemFlags_Disabled) != 0; }

        // Fills a polygon that is star-shaped about `centre` as one fan, with an anti-aliased fringe
        // only along its outline: convex pieces drawn one by one would each get a fringe on their
        // shared edges, and a translucent fill would show those seams.
        void fill_star_shaped(ImDrawList* list, const ImVec2* points, int count, ImVec2 centre, ImU32 colour)
        {
            // Sampling the atlas's white pixel makes the triangles come out in plain vertex
            // colour.
            const ImVec2 uv = list->_Data->TexUvWhitePixel;
            const bool fringe = (list->Flags & ImDrawListFlags_AntiAliasedFill) != 0;
            // The reservation must match the writes below exactly. Twelve points with a fringe
            // need 1 + 24 = 25 vertices and 36 + 72 = 108 indices.
            const int vertices = 1 + count * (fringe ? 2 : 1);
            const int indices = count * 3 + (fringe ? count * 6 : 0);
            list->PrimReserve(indices, vertices);
            // Read after the reservation, which may start a new vertex offset and reset the
            // current index.
            const ImDrawIdx base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
            // Same colour with zero alpha, so the fringe fades out without a dark or light rim.
            const ImU32 clear = colour & ~IM_COL32_A_MASK;

            list->PrimWriteVtx(centre, uv, colour);
            for (int i = 0; i < count; ++i)
            {
                ImVec2 inner = points[i];
                ImVec2 outer = points[i];
                if (fringe)
                {
                    // The normals of the two edges meeting here, averaged and lengthened at corners.
                    const ImVec2 before = points[(i + count - 1) % count];
                    const ImVec2 after = points[(i + 1) % count];
                    // These normals point outward only if the points run clockwise on screen; the
                    // other way round, inner and outer would swap.
                    ImVec2 n0(points[i].y - before.y, before.x - points[i].x);
                    ImVec2 n1(after.y - points[i].y, points[i].x - after.x);
                    // The lower bound keeps two coinciding points from causing a division by zero.
                    n0 = n0 / std::max(length(n0), 1e-6f);
                    n1 = n1 / std::max(length(n1), 1e-6f);
                    ImVec2 m = (n0 + n1) * 0.5f;
                    // Dividing by the squared length moves both edges out by half a fringe,
                    // whatever the angle. At a right angle the square is 0.5 and the corner shifts
                    // by about 0.71 of a fringe. The floor of 0.01 limits the shift at very sharp
                    // corners to five fringes.
                    const float square = std::max(m.x * m.x + m.y * m.y, 0.01f);
                    m = m * (0.5f * list->_FringeScale / square);
                    inner = points[i] - m;
                    outer = points[i] + m;
                }
                list->PrimWriteVtx(inner, uv, colour);
                if (fringe)
                    list->PrimWriteVtx(outer, uv, clear);
            }
            const int stride = fringe ? 2 : 1;
            for (int i = 0; i < count; ++i)
            {
                const ImDrawIdx a = static_cast<ImDrawIdx>(base + 1 + i * stride);
                // The modulo closes the outline: with twelve fringed points, i = 11 gives a = base
                // + 23 and b = base + 1.
                const ImDrawIdx b = static_cast<ImDrawIdx>(base + 1 + ((i + 1) % count) * stride);
                list->PrimWriteIdx(base);
                list->PrimWriteIdx(a);
                list->PrimWriteIdx(b);
                if (fringe)
                {
                    // Two triangles span the fringe between this point and the next; each outer
                    // vertex directly follows its inner one.
                    list->PrimWriteIdx(a);
                    list->PrimWriteIdx(b);
                    list->PrimWriteIdx(static_cast<ImDrawIdx>(b + 1));
                    list->PrimWriteIdx(a);
                    list->PrimWriteIdx(static_cast<ImDrawIdx>(b + 1));
                    list->PrimWriteIdx(static_cast<ImDrawIdx>(a + 1));
                }
            }
        }
    }

    // Each set holds the fill at rest and hovered, then the text at rest and hovered. Disabled and
    // unknown styles repeat the same colour in each pair, so hover changes nothing.
    button_colours colours_of(int style)
    {
        namespace p = palette;
        switch (style)
        {
        case primary:
            return {p::accent, p::accent_hover, p::ink, p::ink};
        case danger:
            return {p::danger, p::danger_hover, p::white, p::white};
        case secondary:
            return {p::surface, p::surface_hover, p::text, p::text};
        case ghost:
            return {p::veil_rest, p::veil_hover, p::ghost, p::text};
        case quiet:
            return {p::veil_rest, p::veil_hover, p::muted, p::text};
        case disabled:
            return {p::surface, p::surface, p::muted, p::muted};
        default:
            return {p::veil_rest, p::veil_rest, p::text, p::text};
        }
    }

    // Draws the first part of the tick, with t as the share of its total length. At size 12 the
    // arms are about 3.5 and 7.8 long, so t = 0.5 covers the short arm and some 27% of the long
    // one.
    void draw_check(ImDrawList* list, std::uint32_t colour, ImVec2 corner, float size, float thickness, float t)
    {
        const float s = size / 24;
        const ImVec2 p1 = corner + ImVec2(4, 12) * s;
        const ImVec2 p2 = corner + ImVec2(9, 17) * s;
        const ImVec2 p3 = corner + ImVec2(20, 6) * s;
        const float l1 = length(p2 - p1);
        const float l2 = length(p3 - p2);
        const float drawn = (l1 + l2) * std::clamp(t, 0.0f, 1.0f);
        // Without this the round cap below would show as a dot on an unticked box.
        if (drawn <= 0.01f)
            return;
        ImVec2 path[3];
        int count = 0;
        path[count++] = p1;
        if (drawn <= l1)
            path[count++] = p1 + (p2 - p1) * (drawn / l1);
        else
        {
            path[count++] = p2;
            path[count++] = p2 + (p3 - p2) * ((drawn - l1) / l2);
        }
        list->AddPolyline(path, count, colour, 0, thickness);
        // Rounds the start of the stroke, and the bend once the stroke has passed it.
        list->AddCircleFilled(p1, thickness / 2, colour, 12);
        if (drawn > l1)
            list->AddCircleFilled(p2, thickness / 2, colour, 12);
    }

    void draw_cross(ImDrawList* list, std::uint32_t colour, ImVec2 centre, float half_size, float thickness)
    {
        // Half the thickness projected onto the axes, as the arms run diagonally; a thickness of
        // 1.5 gives about 0.53. One outline for both arms keeps a translucent cross from being
        // darker where they meet.
        const float d = thickness / (2 * std::numbers::sqrt2_v<float>);
        const float x = centre.x;
        const float y = centre.y;
        const float s = half_size;
        const ImVec2 outline[12] = {
            {x, y - 2 * d},         {x + s - d, y - s - d}, {x + s + d, y - s + d}, {x + 2 * d, y},
            {x + s + d, y + s - d}, {x + s - d, y + s + d}, {x, y + 2 * d},         {x - s + d, y + s + d},
            {x - s - d, y + s - d}, {x - 2 * d, y},         {x - s - d, y - s + d}, {x - s + d, y - s - d},
        };
        fill_star_shaped(list, outline, 12, centre, colour);
    }

    void draw_spinner(ImDrawList* list, std::uint32_t arc, std::uint32_t ring, ImVec2 centre, float size)
    {
        // The stroke is 2 wide, so taking 1 off keeps its outer edge within the given size.
        const float radius = size / 2 - 1;
        list->AddCircle(centre, radius, ring, 32, 2);
        const double turns = ImGui::GetTime() / spinner_turn_seconds;
        // The whole turns are removed in double precision, so the motion stays smooth however long
        // the clock has run.
        const double fraction = turns - std::floor(turns);
        // Fraction 0 points up and 0.25 points right. The arc reaches an eighth of a turn to
        // either side, a quarter circle in all.
        const float head = static_cast<float>(2 * std::numbers::pi * fraction - std::numbers::pi / 2);
        const float quarter = std::numbers::pi_v<float> / 4;
        list->PathArcTo(centre, radius, head - quarter, head + quarter, 10);
        list->PathStroke(arc, 0, 2);
    }

    bool styled_button(const char* id, const char* label, int style, ImVec2 position, ImVec2 size, float font_size)
    {
        ImGui::SetCursorScreenPos(position);
        ImGui::InvisibleButton(id, size);
        // The disabled style switches off hover and clicks even outside a disabled scope.
        const bool off = style == disabled || item_disabled();
        const hover_press state = animate_hover_press(item_tween_id(), off);
        const button_colours colours = colours_of(style);
        const std::uint32_t fill = lerp_color(colours.fill_rest, colours.fill_hover, state.hover);
        const std::uint32_t ink = lerp_color(colours.text_rest, colours.text_hover, state.hover);

        ImDrawList* list = ImGui::GetWindowDrawList();
        // A full press draws a 100 x 44 button smaller by 1.5 at the sides and 0.66 at top and
        // bottom, while the clickable area stays the same.
        const ImVec2 inset(0.015f * state.press * size.x, 0.015f * state.press * size.y);
        if ((fill & IM_COL32_A_MASK) != 0)
            list->AddRectFilled(position + inset, position + size - inset, fill, 4);

        ImFont* face = draw::font(true, font_size);
        const float width = text_width(face, font_size, label);
        // Centres the label but never starts it closer than 8 to the left edge; the width limit
        // below leaves the same 8 on the right.
        const ImVec2 at(std::floor(position.x + std::max(8.0f, (size.x - width) / 2)),
                        text_top(position.y, size.y, font_size));
        draw_text_faded(list, face, label, ink, font_size, at, size.x - 16);
        return state.clicked;
    }

    void toggle_switch(const char* id, bool* value, const char* label, ImVec2 position)
    {
        const float label_width = text_width(font(true, toggle_label_size), toggle_label_size, label);
        ImGui::SetCursorScreenPos(position);
        // The label is part of the clickable area; 28 is the offset at which it is drawn.
        ImGui::InvisibleButton(id, ImVec2(label_width + 28, 22));
        const std::string tween = item_tween_id();
        const hover_press state = animate_hover_press(tween, false);
        // Flipped before the tweens are requested, so they head for the new state in the same
        // frame.
        if (state.clicked)
            *value = !*value;
        // Both tweens follow the value itself, so a change made by the caller animates as well.
        // The tick takes about 0.28 s to draw and 0.11 s to withdraw.
        const float on = animate(tween + "_on", *value, linear, 6.5f);
        const float mark = animate(tween + "_d", *value, ease_out_cubic, *value ? 3.6f : 9.0f);

        ImDrawList* list = ImGui::GetWindowDrawList();
        // Centres the 18-pixel box in the 22-pixel row.
        const ImVec2 box = position + ImVec2(0, 2);
        const float inset = 0.04f * state.press * 18;
        const std::uint32_t fill = palette::with_alpha(palette::accent, on);
        if ((fill & IM_COL32_A_MASK) != 0)
            list->AddRectFilled(box + ImVec2(inset, inset), box + ImVec2(18 - inset, 18 - inset), fill, 4);
        // Hover takes the border only halfway to the ghost colour, and the accent replaces it
        // fully as the switch turns on.
        const std::uint32_t border =
            lerp_color(lerp_color(palette::line_hover, palette::ghost, 0.5f * state.hover), palette::accent, on);
        list->AddRect(box + ImVec2(inset, inset), box + ImVec2(18 - inset, 18 - inset), border, 4, 0, 2);
        draw_check(list, palette::ink, box + ImVec2(3, 3), 12, 2.6f, mark);
        draw_text_centered(list, label, palette::text, true, position + ImVec2(28, 0), 22);
    }
}
