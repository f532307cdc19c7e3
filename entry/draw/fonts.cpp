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

        // The order in which bake adds the fonts to the atlas: regular at every size, beginning with
        // the default size (the first font added is Dear ImGui's default, used by its own widgets)
        // and going round, then bold at every size in order. The atlas's own list of fonts is thus
        // the table font() picks from, and it lives exactly as long as the fonts do.
        // The size index of the weight's font added `added`-th:
        int size_index_added(bool bold, int added)
        {
            return bold ? added : (added + size_index(default_size)) % font_size_count;
        }

        // and, the other way round, where the font of that weight and size index stands in the atlas.
        int atlas_position(bool bold, int index)
        {
            if (bold)
                return font_size_count + index;
            return (index - size_index(default_size) + font_size_count) % font_size_count;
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

        // Adds both weights at every size to the atlas, in the order above, and builds
        // it; false when a font cannot be added or the atlas cannot be built. Touches no Dear ImGui
        // context, so any thread may bake.
        bool bake(ImFontAtlas& atlas, float scale)
        {
            atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
            atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
            for (const bool bold : {false, true})
                for (int i = 0; i < font_size_count; ++i)
                {
                    const float pixels = font_sizes[size_index_added(bold, i)] * scale;
                    const ImFont* added =
                        bold ? add(atlas, resources::inter_bold, resources::inter_bold_size, pixels)
                             : add(atlas, resources::inter_regular, resources::inter_regular_size, pixels);
                    if (!added)
                        return false;
                }
            return atlas.Build();
        }

        // Makes the current context's baked fonts the ones the screens use.
        void use(float scale)
        {
            // Widgets take the font's baked size; this brings them back to window pixels.
            ImGui::GetIO().FontGlobalScale = 1.0f / scale;
            regular_font = font(false, default_size);
            bold_font = font(true, default_size);
        }
    }

    ImFont* font(bool bold, float size)
    {
        if (!ImGui::GetCurrentContext())
            return nullptr;
        const ImVector<ImFont*>& fonts = ImGui::GetIO().Fonts->Fonts;
        if (fonts.Size != 2 * font_size_count)
            return nullptr;  // not baked (yet)
        return fonts[atlas_position(bold, size_index(size))];
    }

    void load_fonts(float scale)
    {
        scale = usable_scale(scale);
        utility::ensure(bake(*ImGui::GetIO().Fonts, scale), "Setup could not load its fonts.");
        use(scale);
    }

    struct font_bake::result
    {
        std::unique_ptr<ImFontAtlas> atlas;
        bool built = false;
    };

    font_bake::font_bake(float scale) : scale_(usable_scale(scale))
    {
        try
        {
            pending_ = std::async(std::launch::async, [scale = scale_] {
                auto baked_fonts = std::make_unique<result>();
                baked_fonts->atlas = std::make_unique<ImFontAtlas>();
                baked_fonts->built = bake(*baked_fonts->atlas, scale);
                return baked_fonts;
            });
        }
        catch (const std::system_error&)
        {
            // No thread to spare: create_context bakes on the caller's thread.
        }
    }

    font_bake::~font_bake() = default;

    std::unique_ptr<ImFontAtlas> font_bake::create_context(float scale)
    {
        scale = usable_scale(scale);
        std::unique_ptr<result> baked_fonts = pending_.valid() ? pending_.get() : nullptr;
        if (baked_fonts && baked_fonts->built && scale == scale_)
        {
            ImGui::CreateContext(baked_fonts->atlas.get());
            use(scale);
            return std::move(baked_fonts->atlas);
        }
        ImGui::CreateContext();
        load_fonts(scale);
        return nullptr;
    }

    void forget_fonts()
    {
        regular_font = nullptr;
        bold_font = nullptr;
    }
}
