// Text placed in boxes: left-aligned in a box of a given height, faded out at a width limit, wrapped
// and centred, and the width of a label with padding. Positions are Dear ImGui screen positions.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

struct ImDrawList;
struct ImFont;
struct ImVec2;

namespace draw
{
    // The height of one line box of a font at size s is taken as 1.21 x s.
    inline constexpr float line_box_factor = 1.21f;
    // The y at which text of size s sits centred in a box of height h starting at top.
    float text_top(float top, float box_height, float size);

    void draw_text_centered(ImDrawList* list, const char* text, std::uint32_t colour, bool bold, ImVec2 position,
                            float box_height);
    void draw_text_regular(ImDrawList* list, const char* text, std::uint32_t colour, ImVec2 position,
                           float box_height, float size);
    void draw_text_bold(ImDrawList* list, const char* text, std::uint32_t colour, ImVec2 position, float box_height,
                        float size);
    // How wide the fade at the cut edge of text clipped to `room` is: min(room / 2, 22) px.
    float edge_fade_width(float room);
    // Text wider than max_width is clipped there and fades out over its last edge_fade_width px.
    void draw_text_faded(ImDrawList* list, ImFont* font, const char* text, std::uint32_t colour, float size,
                         ImVec2 position, float max_width);

    // The lines that draw_wrapped_text draws, trailing spaces removed.
    std::vector<std::string_view> wrap_lines(ImFont* font, float size, std::string_view text, float wrap_width);
    // Every line centred on centre_x; returns the height used (lines x line_height).
    float draw_wrapped_text(ImDrawList* list, const char* text, std::uint32_t colour, bool bold, float centre_x,
                            float top, float wrap_width, float line_height, float size);

    float text_width(ImFont* font, float size, std::string_view text);
    // Width in the bold font, rounded up to a whole pixel, plus twice the side space.
    float text_size_padded(const char* text, float size, float side_space);

    // Fading what was drawn, by one rule: a vertex's alpha is multiplied by the factor and truncated;
    // a factor below 0 makes it 0, one of 1 or more leaves it. Colours are never touched.
    // Every vertex from first_vertex on, by one factor, and moved lift pixels down.
    void fade_vertices(ImDrawList* list, int first_vertex, float factor, float lift = 0);
    // Every vertex from first_vertex on, by a factor of its x: text that fades out toward an edge.
    void fade_vertices_along_x(ImDrawList* list, int first_vertex, const std::function<float(float x)>& factor_at);
}
