// The fonts baked for the screens: every size they ask for, sharp at the framebuffer scale, with the
// typographic marks their texts use.
#include "draw/fonts.h"
#include "draw/window.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>

namespace
{
    struct context
    {
        context() { ImGui::CreateContext(); }
        ~context()
        {
            ImGui::DestroyContext();
            draw::forget_fonts();
        }
    };

    TEST(fonts, every_size_and_weight_carries_the_typographic_marks)
    {
        context ui;
        draw::load_fonts(1.0f);
        // ’ “ ” … – — • and the minus sign; a missing one is drawn as '?'.
        const ImWchar marks[] = {0x2019, 0x201c, 0x201d, 0x2026, 0x2013, 0x2014, 0x2022, 0x2212, 0x00d7, 'A'};
        for (const bool bold : {false, true})
            for (int i = 0; i < draw::font_size_count; ++i)
            {
                const float size = draw::font_sizes[i];
                ImFont* font = draw::font(bold, size);
                ASSERT_NE(font, nullptr);
                EXPECT_FLOAT_EQ(font->FontSize, size);
                for (const ImWchar mark : marks)
                    EXPECT_NE(font->FindGlyphNoFallback(mark), nullptr)
                        << (bold ? "bold " : "regular ") << size << " px lacks U+" << std::hex << mark;
            }
        EXPECT_NE(draw::font(false, 14.0f), draw::font(true, 14.0f));
        EXPECT_EQ(draw::regular_font, draw::font(false, 14.0f));
        EXPECT_EQ(draw::bold_font, draw::font(true, 14.0f));
        EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], draw::regular_font);  // Dear ImGui's own default
    }

    TEST(fonts, a_size_between_baked_ones_takes_the_nearest)
    {
        context ui;
        draw::load_fonts(1.0f);
        EXPECT_EQ(draw::font(true, 12.0f), draw::font(true, 12.5f));
        EXPECT_EQ(draw::font(true, 14.2f), draw::font(true, 14.0f));
        EXPECT_EQ(draw::font(false, 20.0f), draw::font(false, 24.0f));
        EXPECT_EQ(draw::font(false, 60.0f), draw::font(false, 24.0f));
    }

    // The window bakes its fonts before its context exists, guessing the framebuffer scale: the
    // context gets them at the scale the window really has, the guess right or wrong.
    TEST(fonts, a_bake_begun_before_the_context_serves_the_windows_scale)
    {
        const struct
        {
            float baked_at;
            float window;
        } cases[] = {{1.0f, 1.0f}, {1.0f, 2.0f}, {2.0f, 1.0f}, {0.0f, 1.0f}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "baked at " << c.baked_at << ", window at " << c.window);
            std::unique_ptr<ImFontAtlas> atlas;
            {
                draw::font_bake bake(c.baked_at);
                atlas = bake.create_context(c.window);
            }
            ImGuiIO& io = ImGui::GetIO();
            EXPECT_TRUE(io.Fonts->IsBuilt());
            EXPECT_EQ(io.Fonts->Fonts[0], draw::regular_font);
            EXPECT_FLOAT_EQ(io.FontGlobalScale, 1.0f / c.window);
            for (const bool bold : {false, true})
                for (int i = 0; i < draw::font_size_count; ++i)
                {
                    ImFont* font = draw::font(bold, draw::font_sizes[i]);
                    ASSERT_NE(font, nullptr);
                    EXPECT_EQ(font->ContainerAtlas, io.Fonts);
                    EXPECT_FLOAT_EQ(font->FontSize, draw::font_sizes[i] * c.window);
                    EXPECT_NE(font->FindGlyphNoFallback(0x2026), nullptr);
                }
            ImGui::DestroyContext();
            draw::forget_fonts();
            atlas.reset();
        }
    }

    // The fonts are those of the atlas that holds them: a context without them, or no context at
    // all, has none to draw with, where a font of another context's atlas would draw garbage.
    TEST(fonts, belong_to_the_context_whose_atlas_holds_them)
    {
        ImGuiContext* baked = ImGui::CreateContext();
        draw::load_fonts(1.0f);
        ImFont* const bold = draw::font(true, 14.0f);
        ASSERT_NE(bold, nullptr);

        ImGuiContext* other = ImGui::CreateContext();
        ImGui::SetCurrentContext(other);
        EXPECT_EQ(draw::font(true, 14.0f), nullptr);
        ImGui::DestroyContext(other);

        ImGui::SetCurrentContext(baked);
        EXPECT_EQ(draw::font(true, 14.0f), bold);
        ImGui::DestroyContext(baked);
        EXPECT_EQ(draw::font(true, 14.0f), nullptr);
        draw::forget_fonts();
    }

    TEST(fonts, are_baked_at_the_framebuffer_scale_and_drawn_at_window_size)
    {
        context ui;
        draw::load_fonts(2.0f);
        EXPECT_FLOAT_EQ(draw::font(false, 14.0f)->FontSize, 28.0f);
        EXPECT_FLOAT_EQ(draw::font(true, 24.0f)->FontSize, 48.0f);
        EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 0.5f);
    }
}
