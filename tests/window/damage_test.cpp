// Which part of the framebuffer a frame changes, from Dear ImGui's draw data alone.
#include "draw/damage.h"

#include "support/gui/headless_imgui.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>

namespace
{
    // The bounds below are written in tiles because damage is reported in whole tiles, not exact
    // pixels.
    constexpr int tile = draw::c_frame_damage::tile_pixels;
    using scene = std::function<void(ImDrawList*)>;

    // Each test gets a new ImGui context and its own damage record, so no frame from one test is
    // compared with a frame of another.
    struct damage_fixture : ::testing::Test
    {
        damage_fixture()
        {
            gui::start_headless_imgui();
            // No platform backend runs here to set the frame time, and ImGui needs a positive one
            // after the first frame.
            ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        }
        ~damage_fixture() override
        {
            ImGui::DestroyContext();
            draw::forget_fonts();
        }

        // Draws on the background list, which needs no ImGui window. The result belongs to ImGui
        // and holds only until the next NewFrame, so use it before building again.
        ImDrawData& build(const scene& draw)
        {
            ImGui::NewFrame();
            draw(ImGui::GetBackgroundDrawList());
            ImGui::Render();
            return *ImGui::GetDrawData();
        }

        // Each call also becomes the frame the next one is compared with, so the order of calls
        // within a test matters.
        draw::pixel_rect measure(const scene& draw) { return damage.measure(build(draw)); }

        draw::c_frame_damage damage;
    };

    // Only the square depends on the arguments; the text is the same in every frame and stands for
    // content that must not be drawn again.
    void card(ImDrawList* list, float x, ImU32 colour = IM_COL32(200, 40, 40, 255))
    {
        list->AddRectFilled(ImVec2(x, 100), ImVec2(x + 20, 120), colour, 4.0f);
        list->AddText(ImVec2(300, 400), IM_COL32_WHITE, "Keep this window open");
    }

    // Touching edges count as covered, since damage may reach past the change but must never fall
    // short of it.
    bool covers(const draw::pixel_rect& outer, float x0, float y0, float x1, float y1)
    {
        return outer.x <= x0 && outer.y <= y0 && outer.x + outer.width >= x1 && outer.y + outer.height >= y1;
    }

    TEST_F(damage_fixture, the_first_frame_and_one_after_forget_are_damage_everywhere)
    {
        const draw::pixel_rect whole{0, 0, 550, 610};
        EXPECT_EQ(measure([](ImDrawList* l) { card(l, 100); }), whole);
        EXPECT_TRUE(measure([](ImDrawList* l) { card(l, 100); }).empty());
        damage.forget();
        EXPECT_EQ(measure([](ImDrawList* l) { card(l, 100); }), whole);
    }

    TEST_F(damage_fixture, a_change_damages_the_tiles_it_touches_then_and_now_and_no_others)
    {
        struct change
        {
            const char* what;
            scene after;
            float x0, x1;  // the pixels, across, that must be drawn again (the card spans rows 100 to 120)
        };
        const change cases[] = {
            {"moved", [](ImDrawList* l) { card(l, 200); }, 100, 220},
            {"recoloured", [](ImDrawList* l) { card(l, 100, IM_COL32(40, 200, 40, 255)); }, 100, 120},
            {"faded", [](ImDrawList* l) { card(l, 100, IM_COL32(200, 40, 40, 128)); }, 100, 120},
            {"gone", [](ImDrawList* l) { l->AddText(ImVec2(300, 400), IM_COL32_WHITE, "Keep this window open"); }, 100, 120},
        };
        for (const change& c : cases)
        {
            // Forgetting and then drawing the card at 100 gives each case the same starting frame,
            // whatever the case before it drew.
            damage.forget();
            measure([](ImDrawList* l) { card(l, 100); });
            const draw::pixel_rect changed = measure(c.after);
            EXPECT_TRUE(covers(changed, c.x0, 100, c.x1, 120)) << c.what;
            // The text further down is the same: its tiles stay as they were.
            EXPECT_LE(changed.y + changed.height, 120 + tile + tile) << c.what;
            // Rounding out to tile edges may add up to a tile on each side. The moved card must
            // cover 100 to 220, its old and new places together, so its limit is 120 pixels plus
            // two tiles.
            EXPECT_LE(changed.width, c.x1 - c.x0 + 2 * tile) << c.what;
        }
    }

    TEST_F(damage_fixture, what_a_clip_rectangle_hides_changes_nothing)
    {
        const auto clipped = [](float x) {
            return [x](ImDrawList* l) {
                card(l, 100);
                l->PushClipRect(ImVec2(0, 0), ImVec2(50, 50));
                // The rectangle lies at rows 300 to 310, outside the 50 by 50 clip. Moving it from
                // 200 to 260 changes the vertices but no pixel, so comparing raw vertices would
                // report damage here.
                l->AddRectFilled(ImVec2(x, 300), ImVec2(x + 10, 310), IM_COL32_WHITE);
                l->PopClipRect();
            };
        };
        measure(clipped(200));
        EXPECT_TRUE(measure(clipped(260)).empty());
    }

    TEST_F(damage_fixture, a_draw_callback_makes_its_frame_and_the_next_damage_everywhere)
    {
        const draw::pixel_rect whole{0, 0, 550, 610};
        measure([](ImDrawList* l) { card(l, 100); });
        // A callback may draw anything, and the draw data does not show what. Its own frame
        // therefore counts as changed everywhere, and so does the next, though that one draws the
        // same card as the first.
        EXPECT_EQ(measure([](ImDrawList* l) {
                      card(l, 100);
                      l->AddCallback([](const ImDrawList*, const ImDrawCmd*) {}, nullptr);
                  }),
                  whole);
        EXPECT_EQ(measure([](ImDrawList* l) { card(l, 100); }), whole);
    }

    TEST_F(damage_fixture, limiting_narrows_every_command_to_the_part)
    {
        ImDrawData& data = build([](ImDrawList* l) {
            card(l, 100);
            // Fractional edges, partly outside the part on three sides: cut to 96..128 both ways,
            // this clip should become 96 to 128 across and 96 to 115.5 down.
            l->PushClipRect(ImVec2(10.5f, 20.25f), ImVec2(140.75f, 115.5f));
            l->AddRectFilled(ImVec2(0, 0), ImVec2(500, 500), IM_COL32_WHITE);
            l->PopClipRect();
        });
        ASSERT_TRUE(draw::limit_draw_data(data, draw::pixel_rect{96, 96, 32, 32}));
        for (int n = 0; n < data.CmdListsCount; ++n)
            for (const ImDrawCmd& command : data.CmdLists[n]->CmdBuffer)
            {
                const ImVec4 clip = command.ClipRect;
                // z and w are the right and bottom edges, not a size. A command wholly outside the
                // part may end up empty or inverted, and the bounds below would mean nothing for
                // it.
                if (clip.z <= clip.x || clip.w <= clip.y)
                    continue;  // skipped by the backend
                EXPECT_GE(clip.x, 96);
                EXPECT_GE(clip.y, 96);
                EXPECT_LE(clip.z, 128);
                EXPECT_LE(clip.w, 128);
            }
    }
}
