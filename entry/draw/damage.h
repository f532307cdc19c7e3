// Which part of the framebuffer a frame changes, so that a software renderer fills only those
// pixels. Dear ImGui builds the whole frame every time, yet while the busy screen's spinner turns
// nearly all of it is the frame before once more, and Mesa's software renderer would spend several
// milliseconds of CPU filling the unchanged window again, every frame, for minutes.
//
// The framebuffer is cut into square tiles. Each tile gets a hash of every triangle that can touch
// its pixels, in drawing order, made of the triangle's vertices, its texture and the scissor the
// OpenGL backend gives it. A tile whose hash matches the last frame's shows the same pixels, since
// rasterising is deterministic; only the tiles that differ need drawing again. Textures are taken as
// unchanging once uploaded (the font atlas and the logo are).
#pragma once

#include <imgui.h>

#include <cstdint>
#include <vector>

namespace draw
{
    // A rectangle of framebuffer pixels, x to the right and y downward from the top-left corner.
    struct pixel_rect
    {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;

        bool empty() const { return width <= 0 || height <= 0; }
        bool operator==(const pixel_rect&) const = default;
    };

    // The framebuffer's size in pixels, as the OpenGL backend computes it.
    pixel_rect framebuffer_of(const ImDrawData& data);

    class c_frame_damage
    {
    public:
        static constexpr int tile_pixels = 32;

        // The bounding rectangle of the tiles whose pixels this frame can change against the frame
        // measured before it. The whole framebuffer for the first frame, after `forget`, when the
        // size or the projection changed, or when a draw callback (which no hash can see) is present.
        pixel_rect measure(const ImDrawData& data);
        // What the tiles last held is unknown: the next frame is damage everywhere.
        void forget() { known = false; }

    private:
        // The steps of measure, in order.
        // Takes the frame's tile grid and projection; a change of either makes the tiles unknown.
        void adopt_layout(const ImDrawData& data, const pixel_rect& frame);
        // Adds every triangle of the list to the hashes of the tiles it can touch.
        void hash_list(const ImDrawData& data, const ImDrawList& list, const pixel_rect& frame);
        void hash_command(const ImDrawData& data, const ImDrawList& list, const ImDrawCmd& command,
                          const pixel_rect& scissor);
        void add_triangle(const pixel_rect& reach, std::uint64_t triangle);
        // The bounding rectangle of the tiles whose hash differs from the frame before's.
        pixel_rect changed_tiles(const pixel_rect& frame) const;

        std::vector<std::uint64_t> tiles;     // this frame's hash per tile, row by row
        std::vector<std::uint64_t> previous;  // the frame measured before
        std::vector<std::uint64_t> vertex_hashes;  // scratch: the current list's vertex hashes
        int columns = 0;
        int rows = 0;
        ImVec2 display_pos{0, 0};
        ImVec2 display_size{0, 0};
        ImVec2 scale{0, 0};
        bool known = false;
    };

    // Narrows every draw command to `rect`: the OpenGL backend's scissor for each becomes exactly the
    // pixels it scissored before that lie inside `rect`, and commands outside it draw nothing. False,
    // with nothing changed, when the framebuffer scale cannot express those bounds exactly.
    bool limit_draw_data(ImDrawData& data, pixel_rect rect);
}
