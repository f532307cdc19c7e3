// Baking the UI fonts into Dear ImGui's atlas.
#pragma once

#include <imgui.h>

#include <future>
#include <memory>

namespace draw
{
    // The font of that weight baked at that size (the nearest baked size when that one is not).
    // Dear ImGui 1.86 sets text at the size it was baked, so every size the screens use is baked.
    ImFont* font(bool bold, float size);
    // The sizes baked for both weights, in pixels before the framebuffer scale.
    extern const float font_sizes[];
    extern const int font_size_count;

    // Adds Inter Regular and Bold at every size of font_sizes, baked at `scale` device pixels per
    // window pixel, and builds the atlas. Needs a Dear ImGui context; throws utility::failure
    // "Setup could not load its fonts." when a font cannot be added or the atlas cannot be built.
    void load_fonts(float scale);
    // Forgets the fonts of a destroyed Dear ImGui context.
    void forget_fonts();

    // What the window keeps of its fonts beside its Dear ImGui context, which draws with both but
    // owns neither.
    struct window_fonts
    {
        // The atlas baked before the context existed (font_bake); null when the context baked
        // into its own. Freed only after the context is destroyed.
        std::unique_ptr<ImFontAtlas> atlas;
        unsigned int texture = 0;  // the atlas's one-channel OpenGL texture; 0 for none
    };

    // After the OpenGL 3 backend's initialisation, with the context current: makes the backend's
    // shaders and buffers, and gives the atlas a one-channel texture of our own that draws exactly
    // as the backend's four-channel one. Returns that texture; 0 when OpenGL could not make them.
    unsigned int create_font_texture();
    // Deletes the texture and clears its name; with the context current, before it is destroyed.
    void delete_font_texture(unsigned int& texture);

    // The window's fonts, baked on a thread of their own into an atlas of their own while SDL and
    // the window start: rasterising every size takes longer than anything else before the first
    // frame, and needs neither OpenGL nor a Dear ImGui context.
    class font_bake
    {
    public:
        // Starts baking at `scale` device pixels per window pixel. No Dear ImGui context may exist
        // until create_context: Dear ImGui counts every allocation, the bake's too, in the current one.
        explicit font_bake(float scale);
        // Waits for the bake to end.
        ~font_bake();
        font_bake(const font_bake&) = delete;
        font_bake& operator=(const font_bake&) = delete;

        // Creates the Dear ImGui context with the fonts at `scale`: the baked atlas when it was
        // baked at that scale, else an atlas baked now as load_fonts does. Returns the baked atlas,
        // which the context uses but does not own: the caller frees it after destroying the
        // context. Null when the context baked into its own. Throws as load_fonts.
        [[nodiscard]] std::unique_ptr<ImFontAtlas> create_context(float scale);

    private:
        struct result;
        float scale_;
        std::future<std::unique_ptr<result>> pending_;
    };
}
