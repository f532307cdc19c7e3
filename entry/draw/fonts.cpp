// Dear ImGui 1.86 draws text with the glyphs baked at one size per font, and scales those quads for
// any other size, which blurs small text. So every size the screens use is baked once per weight,
// at the framebuffer scale for sharp text on high-density screens, and picked through font().
#include "draw/fonts.h"

#include "draw/window.h"
#include "resources.h"
#include "utility/failure.h"

#include <imgui_freetype.h>

#include <cmath>
#include <iterator>
#include <system_error>

namespace draw
{
    const float font_sizes[] = {12.5f, 13.0f, 13.5f, 14.0f, 14.5f, 15.0f, 24.0f};
    const int font_size_count = static_cast<int>(std::size(font_sizes));

    ImFont* regular_font = nullptr;
    ImFont* bold_font = nullptr;

    namespace
    {
        constexpr float default_size = 14.0f;  // regular_font and bold_font

        // [weight][size index]; weight 1 is bold.
        using font_table = ImFont* [2][std::size(font_sizes)];
        font_table baked = {};

        // Latin text plus the typographic marks the texts use: dashes, curly quotes, bullet,
        // ellipsis (U+2010 to U+2027), per-mille and angle quotes, arrows and the minus sign.
        // Missing ranges render as '?'.
        const ImWchar glyph_ranges[] = {
            0x0020, 0x00ff, 0x2010, 0x2027, 0x2030, 0x203a, 0x2190, 0x2193, 0x2212, 0x2212, 0,
        };

        // The baked size nearest to the one asked for.
        int size_index(float size)
        {
            int best = 0;
            for (int i = 1; i < font_size_count; ++i)
                if (std::fabs(font_sizes[i] - size) < std::fabs(font_sizes[best] - size))
                    best = i;
            return best;
        }

        ImFont* add(ImFontAtlas& atlas, const unsigned char* data, std::size_t size, float pixels)
        {
            ImFontConfig config;
            config.FontDataOwnedByAtlas = false;  // the data is embedded in the program
            config.OversampleH = 1;               // FreeType renders at the right size already
            config.OversampleV = 1;
            return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data), static_cast<int>(size), pixels,
                                              &config, glyph_ranges);
        }

        float usable_scale(float scale) { return scale >= 1.0f && std::isfinite(scale) ? scale : 1.0f; }

        // Adds both weights at every size to the atlas and builds it; false when a font cannot be
        // added or the atlas cannot be built. Touches no Dear ImGui context, so any thread may bake.
        bool bake(ImFontAtlas& atlas, float scale, font_table& table)
        {
            atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
            atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
            // Regular at the default size first: the first font added is Dear ImGui's default, used by
            // its own widgets.
            const int regular_first = size_index(default_size);
            for (int weight = 0; weight < 2; ++weight)
                for (int i = 0; i < font_size_count; ++i)
                {
                    const int index = weight == 0 ? (i + regular_first) % font_size_count : i;
                    table[weight][index] =
                        weight == 0 ? add(atlas, resources::inter_regular, resources::inter_regular_size,
                                          font_sizes[index] * scale)
                                    : add(atlas, resources::inter_bold, resources::inter_bold_size,
                                          font_sizes[index] * scale);
                    if (!table[weight][index])
                        return false;
                }
            return atlas.Build();
        }

        // Makes a baked table the one font() picks from, in the current context.
        void use(const font_table& table, float scale)
        {
            for (int weight = 0; weight < 2; ++weight)
                for (int i = 0; i < font_size_count; ++i)
                    baked[weight][i] = table[weight][i];
            // Widgets take the font's baked size; this brings them back to window pixels.
            ImGui::GetIO().FontGlobalScale = 1.0f / scale;
            regular_font = font(false, default_size);
            bold_font = font(true, default_size);
        }

        // The window's atlas, baked before its context existed; the context does not own it.
        std::unique_ptr<ImFontAtlas> window_atlas;
    }

    ImFont* font(bool bold, float size) { return baked[bold ? 1 : 0][size_index(size)]; }

    void load_fonts(float scale)
    {
        scale = usable_scale(scale);
        font_table table = {};
        utility::ensure(bake(*ImGui::GetIO().Fonts, scale, table), "Setup could not load its fonts.");
        use(table, scale);
    }

    struct font_bake::result
    {
        std::unique_ptr<ImFontAtlas> atlas;
        font_table table = {};
        bool built = false;
    };

    font_bake::font_bake(float scale) : scale_(usable_scale(scale))
    {
        try
        {
            pending_ = std::async(std::launch::async, [scale = scale_] {
                auto baked_fonts = std::make_unique<result>();
                baked_fonts->atlas = std::make_unique<ImFontAtlas>();
                baked_fonts->built = bake(*baked_fonts->atlas, scale, baked_fonts->table);
                return baked_fonts;
            });
        }
        catch (const std::system_error&)
        {
            // No thread to spare: create_context bakes on the caller's thread.
        }
    }

    font_bake::~font_bake() = default;

    void font_bake::create_context(float scale)
    {
        scale = usable_scale(scale);
        std::unique_ptr<result> baked_fonts = pending_.valid() ? pending_.get() : nullptr;
        if (baked_fonts && baked_fonts->built && scale == scale_)
        {
            ImGui::CreateContext(baked_fonts->atlas.get());
            window_atlas = std::move(baked_fonts->atlas);
            use(baked_fonts->table, scale);
            return;
        }
        ImGui::CreateContext();
        load_fonts(scale);
    }

    void forget_fonts()
    {
        for (auto& weight : baked)
            for (ImFont*& entry : weight)
                entry = nullptr;
        regular_font = nullptr;
        bold_font = nullptr;
        window_atlas.reset();
    }
}
