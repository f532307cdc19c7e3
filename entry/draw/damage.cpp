/*
 * Finds which pixels a Dear ImGui frame changes and narrows its draw commands to such a rectangle.
 * Measuring sets the last frame's tile hashes aside, folds every triangle into the tiles its
 * bounds reach, then compares the two grids. Limiting rewrites the clip rectangles in place, so a
 * frame has to be measured before it is limited: the scissor is part of the hashes, and narrowed
 * clips would differ from the next frame's.
 */
#include "draw/damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace draw
{
    namespace
    {
        // A triangle's pixels lie within its vertices' bounds; this many more on each side keeps the
        // bound safe from rounding between the two coordinate spaces.
        constexpr int bound_margin = 2;

        // Each step is reversible, so different inputs never collide here. Zero maps to zero.
        std::uint64_t mix(std::uint64_t value)
        {
            value ^= value >> 30;
            value *= 0xbf58476d1ce4e5b9ull;
            value ^= value >> 27;
            value *= 0x94d049bb133111ebull;
            value ^= value >> 31;
            return value;
        }

        // Order matters: the same triangles drawn in another order blend to other pixels.
        std::uint64_t combine(std::uint64_t seed, std::uint64_t value)
        {
            // The added constant keeps a zero seed with a zero value from giving zero, which is
            // what an untouched tile holds.
            return mix(seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2)));
        }

        std::uint64_t hash_vertex(const ImDrawVert& vertex)
        {
            // Both float pairs are taken as raw bits, so 0.0 and -0.0 hash differently; that costs
            // at most a needless redraw.
            std::uint64_t position = 0, uv = 0;
            std::memcpy(&position, &vertex.pos, sizeof position);
            std::memcpy(&uv, &vertex.uv, sizeof uv);
            return combine(combine(mix(position), uv), vertex.col);
        }

        // Disjoint inputs give a zero or negative size, so test the result with empty() before
        // using it.
        pixel_rect intersect(const pixel_rect& a, const pixel_rect& b)
        {
            const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
            const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
            return pixel_rect{x0, y0, x1 - x0, y1 - y0};
        }

        // The scissor the OpenGL backend sets for a command, computed in its own arithmetic and turned
        // from its bottom-up rows into top-down ones; empty when the backend skips the command.
        pixel_rect backend_scissor(const ImDrawData& data, const ImVec4& clip, int framebuffer_height)
        {
            const ImVec2 offset = data.DisplayPos, scale = data.FramebufferScale;
            const ImVec2 low((clip.x - offset.x) * scale.x, (clip.y - offset.y) * scale.y);
            const ImVec2 high((clip.z - offset.x) * scale.x, (clip.w - offset.y) * scale.y);
            if (high.x <= low.x || high.y <= low.y)
                return pixel_rect{};
            // Truncation acts on the bottom edge, which decides the rows for fractional clips.
            // With height 720 and y from 100.5 to 200.5, bottom is 519 and the height 100, so the
            // top is 101, not 100.
            const int bottom = static_cast<int>(framebuffer_height - high.y);
            const int width = static_cast<int>(high.x - low.x), height = static_cast<int>(high.y - low.y);
            return pixel_rect{static_cast<int>(low.x), framebuffer_height - (bottom + height), width, height};
        }

        // Where a triangle can put pixels: its vertices' bounds with a margin.
        pixel_rect triangle_bounds(const ImDrawData& data, const ImDrawVert& a, const ImDrawVert& b,
                                   const ImDrawVert& c)
        {
            const ImVec2 offset = data.DisplayPos, scale = data.FramebufferScale;
            const float x0 = (std::min({a.pos.x, b.pos.x, c.pos.x}) - offset.x) * scale.x;
            const float x1 = (std::max({a.pos.x, b.pos.x, c.pos.x}) - offset.x) * scale.x;
            const float y0 = (std::min({a.pos.y, b.pos.y, c.pos.y}) - offset.y) * scale.y;
            const float y1 = (std::max({a.pos.y, b.pos.y, c.pos.y}) - offset.y) * scale.y;
            // Far outside the framebuffer the float would not fit an int; such bounds only need clamping.
            const auto to_pixel = [](float v) { return static_cast<int>(std::clamp(v, -1.0e6f, 1.0e6f)); };
            // Rounding goes outward before the margin: x from 10.2 to 20.7 gives left 8 and right
            // 23.
            const int left = to_pixel(std::floor(x0)) - bound_margin, top = to_pixel(std::floor(y0)) - bound_margin;
            const int right = to_pixel(std::ceil(x1)) + bound_margin, bottom = to_pixel(std::ceil(y1)) + bound_margin;
            return pixel_rect{left, top, right - left, bottom - top};
        }

        bool has_callback(const ImDrawData& data)
        {
            for (int n = 0; n < data.CmdListsCount; ++n)
                for (const ImDrawCmd& command : data.CmdLists[n]->CmdBuffer)
                    if (command.UserCallback)
                        return true;
            return false;
        }

        // Exact on purpose of the projection check: even a tiny shift counts as a change.
        bool same(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }
    }

    pixel_rect framebuffer_of(const ImDrawData& data)
    {
        // Fractions are cut off, so 853 units at scale 1.5 are 1279 pixels.
        return pixel_rect{0, 0, static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x),
                          static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y)};
    }

    pixel_rect c_frame_damage::measure(const ImDrawData& data)
    {
        const pixel_rect frame = framebuffer_of(data);
        // A frame without pixels leaves the hashes and `known` alone, so the next visible one is
        // compared with the last one measured.
        if (frame.empty())
            return pixel_rect{};
        // Comes first because it sets the grid size used below and may clear `known` before it is
        // read.
        adopt_layout(data, frame);
        // The swap keeps the last hashes and recycles the older buffer, which must be zeroed
        // because hashes accumulate in it.
        previous.swap(tiles);
        tiles.assign(static_cast<std::size_t>(columns) * rows, 0);
        for (int n = 0; n < data.CmdListsCount; ++n)
            hash_list(data, *data.CmdLists[n], frame);

        // Here `known` still describes the frame before; the next assignment makes it describe
        // this one. A callback in one frame therefore makes both that frame and the following one
        // full damage.
        const bool comparable = known && previous.size() == tiles.size();
        // A callback draws what no hash sees, in this frame and over the next one's old pixels.
        known = !has_callback(data);
        if (!comparable || !known)
            return frame;
        return changed_tiles(frame);
    }

    void c_frame_damage::adopt_layout(const ImDrawData& data, const pixel_rect& frame)
    {
        // Rounds up so that a partial tile covers the edge: 1000 pixels need 32 columns, the last
        // only 8 pixels wide.
        const int new_columns = (frame.width + tile_pixels - 1) / tile_pixels;
        const int new_rows = (frame.height + tile_pixels - 1) / tile_pixels;
        // The grid alone is not enough: widths 1000 and 1010 both give 32 columns, yet the
        // projection differs.
        if (new_columns != columns || new_rows != rows || !same(data.DisplayPos, display_pos) ||
            !same(data.DisplaySize, display_size) || !same(data.FramebufferScale, scale))
            known = false;
        columns = new_columns;
        rows = new_rows;
        display_pos = data.DisplayPos;
        display_size = data.DisplaySize;
        scale = data.FramebufferScale;
    }

    void c_frame_damage::hash_list(const ImDrawData& data, const ImDrawList& list, const pixel_rect& frame)
    {
        // Hashed once per vertex, since triangles share vertices. The buffer is refilled for each
        // list and must be ready before hash_command reads it.
        vertex_hashes.resize(static_cast<std::size_t>(list.VtxBuffer.Size));
        for (int v = 0; v < list.VtxBuffer.Size; ++v)
            vertex_hashes[v] = hash_vertex(list.VtxBuffer[v]);
        for (const ImDrawCmd& command : list.CmdBuffer)
        {
            if (command.UserCallback)
                continue;
            // Clipping to the frame keeps every tile index derived from this scissor inside the
            // grid.
            const pixel_rect scissor = intersect(backend_scissor(data, command.ClipRect, frame.height), frame);
            if (!scissor.empty())
                hash_command(data, list, command, scissor);
        }
    }

    void c_frame_damage::hash_command(const ImDrawData& data, const ImDrawList& list, const ImDrawCmd& command,
                                      const pixel_rect& scissor)
    {
        // Starts at zero so that a handle narrower than 64 bits leaves no stray bytes in the hash.
        std::uint64_t texture = 0;
        std::memcpy(&texture, &command.TextureId, std::min(sizeof texture, sizeof command.TextureId));
        const std::uint64_t state =
            combine(combine(combine(combine(mix(texture), scissor.x), scissor.y), scissor.width), scissor.height);
        // An incomplete last triple is ignored, and the sum cannot wrap for an empty command as a
        // subtraction would.
        for (unsigned int e = 0; e + 2 < command.ElemCount; e += 3)
        {
            const ImDrawIdx* index = list.IdxBuffer.Data + command.IdxOffset + e;
            // Indices count from the command's VtxOffset, while the vertex buffer and its hashes
            // are addressed from the list's start.
            const unsigned int i0 = command.VtxOffset + index[0], i1 = command.VtxOffset + index[1],
                               i2 = command.VtxOffset + index[2];
            const pixel_rect reach =
                intersect(triangle_bounds(data, list.VtxBuffer[i0], list.VtxBuffer[i1], list.VtxBuffer[i2]), scissor);
            if (!reach.empty())
                add_triangle(reach, combine(combine(combine(state, vertex_hashes[i0]), vertex_hashes[i1]),
                                            vertex_hashes[i2]));
        }
    }

    // Needs a non-empty reach inside the framebuffer, as hash_command ensures.
    void c_frame_damage::add_triangle(const pixel_rect& reach, std::uint64_t triangle)
    {
        // The last pixel is inclusive: x 30 with width 5 ends at 34 and touches columns 0 and 1,
        // while x 0 with width 32 ends at 31 and stays in column 0. Without the -1 the latter
        // would spill into the next column, perhaps past the grid.
        const int column_end = (reach.x + reach.width - 1) / tile_pixels;
        const int row_end = (reach.y + reach.height - 1) / tile_pixels;
        for (int row = reach.y / tile_pixels; row <= row_end; ++row)
            for (int column = reach.x / tile_pixels; column <= column_end; ++column)
            {
                std::uint64_t& tile = tiles[static_cast<std::size_t>(row) * columns + column];
                // Chaining onto the tile's earlier value makes the result depend on drawing order.
                tile = combine(tile, triangle);
            }
    }

    pixel_rect c_frame_damage::changed_tiles(const pixel_rect& frame) const
    {
        // The bounds start inverted, so the first differing tile sets all four, and last_column
        // stays -1 if none differs.
        int first_column = columns, last_column = -1, first_row = rows, last_row = -1;
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column)
            {
                const std::size_t at = static_cast<std::size_t>(row) * columns + column;
                if (tiles[at] == previous[at])
                    continue;
                first_column = std::min(first_column, column);
                last_column = std::max(last_column, column);
                first_row = std::min(first_row, row);
                last_row = std::max(last_row, row);
            }
        if (last_column < 0)
            return pixel_rect{};
        // Unchanged tiles in between are included: differences at column 2, row 1 and column 5,
        // row 3 give x 64, y 32, width 128, height 96.
        const pixel_rect changed{first_column * tile_pixels, first_row * tile_pixels,
                                 (last_column - first_column + 1) * tile_pixels, (last_row - first_row + 1) * tile_pixels};
        // Trims partial edge tiles: in a frame 1000 pixels wide, column 31 would otherwise run to
        // 1024.
        return intersect(changed, frame);
    }

    // Works in two passes: all new clips are computed first and written only once every one is
    // known to be exact.
    bool limit_draw_data(ImDrawData& data, pixel_rect rect)
    {
        const pixel_rect frame = framebuffer_of(data);
        const ImVec2 offset = data.DisplayPos, scale = data.FramebufferScale;
        if (scale.x <= 0 || scale.y <= 0)
            return false;
        // A bound the backend will turn back into exactly `pixel`, or false.
        const auto exact = [](float pixel, float origin, float factor, float& clip) {
            // Checks the round trip in floats: pixel 101 at scale 2 and origin 0 becomes 50.5 and
            // returns to 101. A bound that comes back even slightly off could be truncated to the
            // neighbouring pixel.
            clip = pixel / factor + origin;
            return (clip - origin) * factor == pixel;
        };
        std::vector<ImVec4> limited;
        for (int n = 0; n < data.CmdListsCount; ++n)
            for (const ImDrawCmd& command : data.CmdLists[n]->CmdBuffer)
            {
                if (command.UserCallback)
                {
                    // Callbacks keep their clip but still take a slot, so the second pass stays in
                    // step with the commands.
                    limited.push_back(command.ClipRect);
                    continue;
                }
                // Uses the same scissor arithmetic as the hashing, so both agree on which pixels a
                // command may fill.
                const pixel_rect inside = intersect(backend_scissor(data, command.ClipRect, frame.height), rect);
                if (inside.empty())
                {
                    // An empty clip rectangle: the backend skips the command.
                    limited.emplace_back(command.ClipRect.x, command.ClipRect.y, command.ClipRect.x, command.ClipRect.y);
                    continue;
                }
                ImVec4 clip;
                if (!exact(static_cast<float>(inside.x), offset.x, scale.x, clip.x) ||
                    !exact(static_cast<float>(inside.y), offset.y, scale.y, clip.y) ||
                    !exact(static_cast<float>(inside.x + inside.width), offset.x, scale.x, clip.z) ||
                    !exact(static_cast<float>(inside.y + inside.height), offset.y, scale.y, clip.w))
                    return false;
                limited.push_back(clip);
            }
        std::size_t next = 0;
        // Must visit commands in the first pass's order, as `next` is the only link between a clip
        // and its command.
        for (int n = 0; n < data.CmdListsCount; ++n)
            for (ImDrawCmd& command : data.CmdLists[n]->CmdBuffer)
                command.ClipRect = limited[next++];
        return true;
    }
}
