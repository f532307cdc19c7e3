/*
 * Measures, places, wraps and fades text in a Dear ImGui draw list. Boxed and wrapped text goes
 * through text_top for its height and add_text for a whole-pixel origin, while draw_text_faded
 * draws at the position it is given. Fades work afterwards, on vertices already in the list: note
 * VtxBuffer.Size, draw, then fade from that index on.
 */
#include "draw/ui/text.h"

#include "draw/window.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace draw
{
    namespace
    {
        constexpr float centred_size = 14.0f;
        constexpr float fade_limit = 22.0f;

        const char* skip_spaces(const char* text, const char* end)
        {
            while (text < end && (*text == ' ' || *text == '\n'))
                ++text;
            return text;
        }

        // A range of nothing but spaces shrinks to an empty one; the check against begin keeps
        // end[-1] inside it.
        const char* trim_spaces(const char* begin, const char* end)
        {
            while (end > begin && end[-1] == ' ')
                --end;
            return end;
        }

        // One whole UTF-8 character, so that a word wider than the line is never cut inside a character.
        const char* next_character(const char* text, const char* end)
        {
            ++text;
            // Continuation bytes have the form 10xxxxxx: for C3 A9 the step above passes C3, and
            // A9 & C0 is 80, so both bytes go together.
            while (text < end && (static_cast<unsigned char>(*text) & 0xC0) == 0x80)
                ++text;
            return text;
        }

        void fade_vertex(ImDrawVert& vertex, float factor)
        {
            if (factor >= 1)
                return;
            const std::uint32_t alpha = (vertex.col >> IM_COL32_A_SHIFT) & 0xFF;
            // A negative factor is caught before the cast, since converting a negative float to
            // unsigned is undefined. Alpha 200 at 0.5 becomes 100, and fading the same vertices
            // twice compounds.
            const std::uint32_t scaled = factor < 0 ? 0 : static_cast<std::uint32_t>(alpha * factor);
            vertex.col = (vertex.col & ~IM_COL32_A_MASK) | (scaled << IM_COL32_A_SHIFT);
        }

        void add_text(ImDrawList* list, ImFont* font, float size, ImVec2 position, std::uint32_t colour,
                      const char* begin, const char* end = nullptr)
        {
            list->AddText(font, size, ImVec2(std::floor(position.x), std::floor(position.y)), colour, begin, end);
        }

        // Left-aligned at the box's x, centred in its height.
        void draw_text_in_box(ImDrawList* list, bool bold, const char* text, std::uint32_t colour, ImVec2 position,
                              float box_height, float size)
        {
            add_text(list, font(bold, size), size, ImVec2(position.x, text_top(position.y, box_height, size)), colour,
                     text);
        }
    }

    float text_top(float top, float box_height, float size)
    {
        // With top 10, height 40 and size 14 the line box is 16.94 and the start 21.53; adding 0.5
        // before the floor rounds that to 22.
        return std::floor(top + (box_height - line_box_factor * size) / 2 + 0.5f);
    }

    float text_width(ImFont* font, float size, std::string_view text)
    {
        return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
    }

    void draw_text_regular(ImDrawList* list, const char* text, std::uint32_t colour, ImVec2 position,
                           float box_height, float size)
    {
        draw_text_in_box(list, false, text, colour, position, box_height, size);
    }

    void draw_text_bold(ImDrawList* list, const char* text, std::uint32_t colour, ImVec2 position, float box_height,
                        float size)
    {
        draw_text_in_box(list, true, text, colour, position, box_height, size);
    }

    void draw_text_centered(ImDrawList* list, const char* text, std::uint32_t colour, bool bold, ImVec2 position,
                            float box_height)
    {
        draw_text_in_box(list, bold, text, colour, position, box_height, centred_size);
    }

    // 100 px of room fades over 22 and 30 px over 15, so at least half of the room keeps its full
    // alpha.
    float edge_fade_width(float room) { return std::min(room / 2, fade_limit); }

    void draw_text_faded(ImDrawList* list, ImFont* font, const char* text, std::uint32_t colour, float size,
                         ImVec2 position, float max_width)
    {
        if (text_width(font, size, text) <= max_width)
        {
            list->AddText(font, size, position, colour, text);
            return;
        }
        const int first = list->VtxBuffer.Size;
        // Sideways the clip is exact; above and below it leaves some slack around the text size.
        // Passing true intersects it with the clip already in force.
        list->PushClipRect(ImVec2(position.x, position.y - 4), ImVec2(position.x + max_width, position.y + size + 6),
                           true);
        list->AddText(font, size, position, colour, text);
        list->PopClipRect();

        const float fade = edge_fade_width(max_width);
        const float right = position.x + max_width;
        // With max_width 100 the fade is 22 px: a vertex 11 px inside the edge gets 0.5, one 22 px
        // or more inside is unchanged, and one past the edge gets 0.
        fade_vertices_along_x(list, first, [&](float x) { return (right - x) / fade; });
    }

    // The views point into the caller's text, which must outlive them.
    std::vector<std::string_view> wrap_lines(ImFont* font, float size, std::string_view text, float wrap_width)
    {
        std::vector<std::string_view> lines;
        const char* cursor = text.data();
        const char* const end = text.data() + text.size();
        const float scale = size / font->FontSize;
        while (cursor < end)
        {
            const char* line_end = font->CalcWordWrapPositionA(scale, cursor, end, wrap_width);
            // When not even one character fits, the wrap position can be the cursor itself; taking
            // one character anyway makes progress, or the loop would never end.
            if (line_end <= cursor)
                line_end = next_character(cursor, end);
            lines.emplace_back(cursor, trim_spaces(cursor, line_end) - cursor);
            cursor = skip_spaces(line_end, end);
        }
        return lines;
    }

    float draw_wrapped_text(ImDrawList* list, const char* text, std::uint32_t colour, bool bold, float centre_x,
                            float top, float wrap_width, float line_height, float size)
    {
        ImFont* face = draw::font(bold, size);
        float y = top;
        for (std::string_view line : wrap_lines(face, size, text, wrap_width))
        {
            const float width = text_width(face, size, line);
            add_text(list, face, size, ImVec2(centre_x - width / 2, text_top(y, line_height, size)), colour, line.data(),
                     line.data() + line.size());
            // The running y stays unrounded and text_top rounds each line by itself, so rounding
            // errors do not add up down the block.
            y += line_height;
        }
        return y - top;
    }

    float text_size_padded(const char* text, float size, float side_space)
    {
        return std::ceil(text_width(font(true, size), size, text)) + 2 * side_space;
    }

    void fade_vertices(ImDrawList* list, int first_vertex, float factor, float lift)
    {
        for (int i = std::max(first_vertex, 0); i < list->VtxBuffer.Size; ++i)
        {
            ImDrawVert& vertex = list->VtxBuffer[i];
            vertex.pos.y += lift;
            fade_vertex(vertex, factor);
        }
    }

    void fade_vertices_along_x(ImDrawList* list, int first_vertex, const std::function<float(float x)>& factor_at)
    {
        for (int i = std::max(first_vertex, 0); i < list->VtxBuffer.Size; ++i)
        {
            ImDrawVert& vertex = list->VtxBuffer[i];
            // A glyph's left and right corners get their own factors and the renderer blends
            // between them, so the fade runs smoothly across a letter.
            fade_vertex(vertex, factor_at(vertex.pos.x));
        }
    }
}
