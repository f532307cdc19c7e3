// The toolkit drawn in a headless Dear ImGui: buttons and check boxes acting on press, disabled
// items, faded and wrapped text, vertex fades, the check mark, the cross and the hover delay.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "imgui_fixture.h"

#include "draw/ui/controls.h"
#include "draw/ui/palette.h"
#include "draw/ui/text.h"
#include "draw/ui/tooltip.h"
#include "draw/window.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
    using screens_test::imgui_fixture;

    // Shifts by ImGui's own constant, so it follows the channel order ImGui was built with.
    std::uint32_t alpha(const ImDrawVert& vertex) { return (vertex.col >> IM_COL32_A_SHIFT) & 0xFF; }

    TEST(lerp_color, channels_are_interpolated_truncated_and_clamped)
    {
        struct lerp_case
        {
            std::uint32_t a, b;
            float t;
            std::uint32_t expected;
        };
        // The last case traced: the top channel falls from 255 by 63.75 to 191.25, kept as 0xbf,
        // while the next rises from 0 to 63.75, kept as 0x3f. The cases with t at -2 and 7 must
        // return an end colour unchanged.
        static const lerp_case cases[] = {
            {0x00000000, 0xffffffff, 0.5f, 0x7f7f7f7f},  // 127.5 truncates to 127
            {0xff2e2424, 0xff382d2d, 0.0f, 0xff2e2424},
            {0xff2e2424, 0xff382d2d, 1.0f, 0xff382d2d},
            {0x10203040, 0x20406080, -2.0f, 0x10203040},
            {0x10203040, 0x20406080, 7.0f, 0x20406080},
            {0xff000000, 0x00ff0000, 0.25f, 0xbf3f0000},  // channels fall as well as rise
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(draw::lerp_color(cases[i].a, cases[i].b, cases[i].t), cases[i].expected) << "case " << i;
    }

    class toolkit : public imgui_fixture
    {
    protected:
        // Frames of one button at (100, 100), 200 x 40; returns whether it reported a click.
        bool button_frame(int style, ImVec2 mouse, bool down, bool in_disabled_block = false)
        {
            bool clicked = false;
            frame(
                [&](ImDrawList*) {
                    // Called with false it disables nothing, but it still needs its EndDisabled,
                    // so the pair is unconditional.
                    ImGui::BeginDisabled(in_disabled_block);
                    // The same id in every frame, so ImGui and the animation table see one button
                    // that lives on from frame to frame.
                    clicked = draw::styled_button("##b", "Install", style, ImVec2(100, 100), ImVec2(200, 40), 15);
                    // Read straight after the button, while it is still ImGui's last item;
                    // hover_of_button() builds its key from it.
                    item = ImGui::GetItemID();
                    ImGui::EndDisabled();
                },
                mouse, down);
            return clicked;
        }

        // The hover animation is stored under the item's id in decimal followed by "_h". The id is
        // only known after a button_frame().
        float hover_of_button() { return draw::animation_table.entries[std::to_string(item) + "_h"].value; }

        ImGuiID item = 0;
    };

    TEST_F(toolkit, a_button_reports_its_click_on_press_and_nothing_on_release)
    {
        const ImVec2 over(150, 120);
        // ImGui finds the hovered window from the layout of the frame before, so the mouse rests
        // over the button for two frames before the press.
        EXPECT_FALSE(button_frame(draw::primary, over, false));
        EXPECT_FALSE(button_frame(draw::primary, over, false));
        EXPECT_TRUE(button_frame(draw::primary, over, true));
        EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
        // The mouse is still down from the frame before; a held button must not report a second
        // click.
        EXPECT_FALSE(button_frame(draw::primary, over, true));
        EXPECT_FALSE(button_frame(draw::primary, over, false));
        EXPECT_FALSE(button_frame(draw::primary, ImVec2(10, 10), true));  // a press elsewhere
    }

    TEST_F(toolkit, disabled_buttons_never_light_show_the_hand_or_click)
    {
        struct disabled_case
        {
            int style;
            bool block;
        };
        // Two ways to be disabled: by the button's own style, and by an enclosing ImGui block
        // around a style that would otherwise react.
        static const disabled_case cases[] = {{draw::disabled, false}, {draw::primary, true}, {draw::ghost, true}};
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            // All cases use the same button id, so a hover value left by one would be read by the
            // next.
            draw::animation_table.entries.clear();
            const ImVec2 over(150, 120);
            // The mouse goes down in every odd frame and up in every even one, which makes five
            // separate presses over the button.
            for (int f = 0; f < 10; ++f)
                EXPECT_FALSE(button_frame(cases[i].style, over, f % 2 == 1, cases[i].block)) << "case " << i;
            EXPECT_NE(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand) << "case " << i;
            EXPECT_FLOAT_EQ(hover_of_button(), 0.0f) << "case " << i;
        }
    }

    TEST_F(toolkit, a_hovered_button_lights_up)
    {
        // Enough frames for the animation to arrive: the value must be 1 itself, not just on its
        // way there.
        for (int f = 0; f < 30; ++f)
            button_frame(draw::secondary, ImVec2(150, 120), false);
        EXPECT_FLOAT_EQ(hover_of_button(), 1.0f);
    }

    TEST_F(toolkit, the_check_box_flips_on_press_anywhere_on_its_row)
    {
        bool value = false;
        const auto toggle = [&](ImVec2 mouse, bool down) {
            frame([&](ImDrawList*) { draw::toggle_switch("##agree", &value, "Add a desktop shortcut", ImVec2(36, 300)); },
                  mouse, down);
        };
        // 104 across is well to the right of the row's start at 36, and 311 is 11 below its top at
        // 300, so the press lands on the label and not on the box.
        const ImVec2 on_label(36 + 28 + 40, 311);
        // Two frames at rest, as the window has to exist before it can be hovered.
        toggle(on_label, false);
        toggle(on_label, false);
        toggle(on_label, true);
        EXPECT_TRUE(value);
        // Holding and then letting go must leave the value alone; a flip per held frame would turn
        // it back to false here.
        toggle(on_label, true);
        toggle(on_label, false);
        EXPECT_TRUE(value);
        // The frame before had the mouse up, so this counts as a new press, although the mouse
        // also moves in the same frame.
        toggle(ImVec2(45, 311), true);  // on the box itself
        EXPECT_FALSE(value);
    }

    TEST_F(toolkit, with_animations_off_the_check_box_fill_and_mark_jump)
    {
        config::settings->animations = false;
        bool value = true;
        std::string id;
        // A single frame is drawn, so values of 1 afterwards can only come from a jump and not
        // from a gradual rise.
        frame([&](ImDrawList*) {
            draw::toggle_switch("##d", &value, "", ImVec2(36, 300));
            // Taken inside the frame, right after the switch, since the table's keys begin with
            // this id.
            id = std::to_string(ImGui::GetItemID());
        });
        EXPECT_FLOAT_EQ(draw::animation_table.entries[id + "_on"].value, 1.0f);
        EXPECT_FLOAT_EQ(draw::animation_table.entries[id + "_d"].value, 1.0f);
    }

    TEST_F(toolkit, faded_text_is_clipped_and_fades_over_its_last_pixels)
    {
        const char* text = "A label that is much too wide for the room it has been given here";
        const float room = 120;
        frame([&](ImDrawList* list) {
            // Vertices below this index were in the list before the text and are not looked at.
            const int first = list->VtxBuffer.Size;
            draw::draw_text_faded(list, draw::font(true, 14), text, draw::palette::text, 14, ImVec2(50, 50), room);
            // With a room of 120 this is min(60, 22) = 22, so the text is whole up to x 148, fades
            // from there to 170 and is clear beyond.
            const float fade = std::min(room / 2, 22.0f);
            int partial = 0;
            for (int i = first; i < list->VtxBuffer.Size; ++i)
            {
                const ImDrawVert& vertex = list->VtxBuffer[i];
                // A glyph's quad may reach past the edge; what matters is that its vertices there
                // are fully transparent.
                if (vertex.pos.x > 50 + room)
                    EXPECT_EQ(alpha(vertex), 0u) << vertex.pos.x;
                else if (vertex.pos.x <= 50 + room - fade)
                    EXPECT_EQ(alpha(vertex), 255u) << vertex.pos.x;
                else
                    partial += alpha(vertex) < 255 && alpha(vertex) > 0;
            }
            // At least one vertex must be partly transparent, or a hard cut at the edge would pass
            // as a fade.
            EXPECT_GT(partial, 0);
            EXPECT_GT(list->VtxBuffer.Size, first);
        });
    }

    TEST_F(toolkit, text_that_fits_is_drawn_whole)
    {
        frame([&](ImDrawList* list) {
            const int first = list->VtxBuffer.Size;
            draw::draw_text_faded(list, draw::font(false, 14), "Copy", draw::palette::text, 14, ImVec2(50, 50), 300);
            // Without this the loop below would pass on a text that drew nothing at all.
            ASSERT_GT(list->VtxBuffer.Size, first);
            for (int i = first; i < list->VtxBuffer.Size; ++i)
                EXPECT_EQ(alpha(list->VtxBuffer[i]), 255u);
        });
    }

    TEST_F(toolkit, vertex_fades_touch_only_the_group_and_only_alpha)
    {
        // The buffer is read inside the callback, while the frame's draw list is still being
        // filled.
        frame([&](ImDrawList* list) {
            const int start = list->VtxBuffer.Size;  // after the window's own background
            list->AddRectFilled(ImVec2(0, 0), ImVec2(10, 10), 0xc8112233);
            const int group = list->VtxBuffer.Size;
            list->AddRectFilled(ImVec2(20, 0), ImVec2(30, 10), 0xc8112233);
            draw::draw_text_regular(list, "Text too", 0xc8112233, ImVec2(40, 0), 20, 14);
            // Half of the alpha 0xc8, which is 200, gives the 100 expected below, for the
            // rectangle and the glyphs alike.
            draw::fade_vertices(list, group, 0.5f);
            for (int i = start; i < list->VtxBuffer.Size; ++i)
            {
                const ImDrawVert& vertex = list->VtxBuffer[i];
                // Everything but the top byte is colour, and a fade must not touch it.
                EXPECT_EQ(vertex.col & 0x00ffffffu, 0x112233u);
                if (i < group)
                    EXPECT_EQ(alpha(vertex), 200u);
                else
                    EXPECT_EQ(alpha(vertex), 100u);
            }
            draw::fade_vertices(list, group, 1.5f);  // above 1: left alone
            EXPECT_EQ(alpha(list->VtxBuffer[group]), 100u);
            draw::fade_vertices(list, list->VtxBuffer.Size, -1);  // past the end: nothing
            EXPECT_EQ(alpha(list->VtxBuffer[group]), 100u);
            // A factor below 0 counts as 0. The vertex before the group keeps its 200 through all
            // four calls.
            draw::fade_vertices(list, group, -0.5f);
            EXPECT_EQ(alpha(list->VtxBuffer[group]), 0u);
            EXPECT_EQ(alpha(list->VtxBuffer[start]), 200u);
        });
    }

    // The screen change lifts and fades the new screen's vertices in one pass: only the group moves,
    // and only down by the lift, while its alpha follows the same rule as any other fade.
    TEST_F(toolkit, a_lifted_fade_moves_the_group_down_and_scales_only_its_alpha)
    {
        frame([&](ImDrawList* list) {
            const int start = list->VtxBuffer.Size;
            list->AddRectFilled(ImVec2(0, 0), ImVec2(10, 10), 0xc8112233);
            const int group = list->VtxBuffer.Size;
            list->AddRectFilled(ImVec2(20, 30), ImVec2(30, 40), 0xc8112233);
            // Copied first, since the fade changes the positions in the buffer itself.
            std::vector<ImVec2> before;
            for (int i = start; i < list->VtxBuffer.Size; ++i)
                before.push_back(list->VtxBuffer[i].pos);

            // A quarter of 200 is 50, and the lift adds 8 to y; the rectangle before the group
            // keeps both its place and its 200.
            draw::fade_vertices(list, group, 0.25f, 8);
            for (int i = start; i < list->VtxBuffer.Size; ++i)
            {
                const ImDrawVert& vertex = list->VtxBuffer[i];
                const ImVec2 was = before[i - start];
                const bool in_group = i >= group;
                EXPECT_FLOAT_EQ(vertex.pos.x, was.x);
                EXPECT_FLOAT_EQ(vertex.pos.y, was.y + (in_group ? 8 : 0));
                EXPECT_EQ(vertex.col & 0x00ffffffu, 0x112233u);
                EXPECT_EQ(alpha(vertex), in_group ? 50u : 200u);
            }
            // A full factor still lifts, and leaves the alpha as it is.
            draw::fade_vertices(list, group, 1, 2);
            // Lifts add up, as each call works on what the last one left: 8 and then 2 make 10.
            EXPECT_FLOAT_EQ(list->VtxBuffer[group].pos.y, before[group - start].y + 10);
            EXPECT_EQ(alpha(list->VtxBuffer[group]), 50u);
        });
    }

    TEST_F(toolkit, a_fade_along_x_gives_each_vertex_the_factor_of_its_own_x)
    {
        frame([&](ImDrawList* list) {
            const int first = list->VtxBuffer.Size;
            // Four bars with their left and right edges at x 0/1, 10/11, 20/21 and 30/31.
            for (float x : {0.0f, 10.0f, 20.0f, 30.0f})
                list->AddRectFilled(ImVec2(x, 0), ImVec2(x + 1, 1), 0xc8112233);
            // 0 left of 10, rising to 1 at 30.
            draw::fade_vertices_along_x(list, first, [](float x) { return (x - 10) / 20; });
            for (int i = first; i < list->VtxBuffer.Size; ++i)
            {
                const ImDrawVert& vertex = list->VtxBuffer[i];
                const float factor = (vertex.pos.x - 10) / 20;
                // The expected alpha is cut to a whole number, with the factor held between 0 and
                // 1: x 0 has a factor of -0.5 and gives 0, x 20 has 0.5 and gives 100, and x 31
                // has 1.05 and gives the full 200.
                const std::uint32_t expected =
                    factor < 0 ? 0u : factor >= 1 ? 200u : static_cast<std::uint32_t>(200 * factor);
                EXPECT_EQ(alpha(vertex), expected) << vertex.pos.x;
                EXPECT_EQ(vertex.col & 0x00ffffffu, 0x112233u);
            }
            // A plain filled rectangle has four vertices starting at its top left corner, so steps
            // of 4 reach the left edge of the next bar.
            EXPECT_EQ(alpha(list->VtxBuffer[first]), 0u);       // x 0
            EXPECT_EQ(alpha(list->VtxBuffer[first + 4]), 0u);   // x 10: a factor of exactly 0
            EXPECT_EQ(alpha(list->VtxBuffer[first + 8]), 100u); // x 20: half
        });
    }

    TEST_F(toolkit, wrapped_lines_lose_their_edge_spaces)
    {
        ImFont* font = draw::font(false, 14);
        // Trailing spaces must neither stay on the line nor make an empty second one.
        const auto lines = draw::wrap_lines(font, 14, "Setup could not finish.   ", 380);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "Setup could not finish.");

        const std::string body = "Setup could not finish. Check your connection and folder permissions, then try again.";
        const auto broken = draw::wrap_lines(font, 14, body, 380);
        // Makes sure the text really wraps; on a single line the checks on the breaks would prove
        // nothing.
        ASSERT_GE(broken.size(), 2u);
        std::string joined;
        for (std::string_view line : broken)
        {
            EXPECT_FALSE(line.empty());
            EXPECT_NE(line.front(), ' ');
            EXPECT_NE(line.back(), ' ');
            EXPECT_LE(draw::text_width(font, 14, line), 380.0f);
            // The body has single spaces only, so putting one back at each break must restore it
            // exactly. A lost or repeated character would show up in the comparison.
            joined += (joined.empty() ? "" : " ") + std::string(line);
        }
        EXPECT_EQ(joined, body);
        // An empty text has no lines, rather than one empty line, and the height of wrapped text
        // relies on that.
        EXPECT_TRUE(draw::wrap_lines(font, 14, "", 380).empty());
    }

    TEST_F(toolkit, a_word_wider_than_the_line_breaks_between_whole_characters)
    {
        // Three characters of two UTF-8 bytes each, in a width of 1 that has room for none of
        // them. Every line must still take one whole character: taking none would never finish,
        // and a break after one byte would leave invalid text.
        const auto lines = draw::wrap_lines(draw::font(false, 14), 14, "\xC3\x85\xC3\x85\xC3\x85", 1);
        ASSERT_EQ(lines.size(), 3u);
        for (std::string_view line : lines)
            EXPECT_EQ(line, "\xC3\x85");
    }

    TEST_F(toolkit, wrapped_text_height_is_lines_times_line_height)
    {
        frame([&](ImDrawList* list) {
            const int first = list->VtxBuffer.Size;
            // No text takes no height and adds no vertices, so a caller can add the result to its
            // layout without a special case.
            EXPECT_FLOAT_EQ(draw::draw_wrapped_text(list, "", draw::palette::muted, false, 270, 100, 380, 22.4f, 14), 0.0f);
            EXPECT_EQ(list->VtxBuffer.Size, first);
            const std::string body = "Setup could not finish. Check your connection and folder permissions, then try again.";
            // Counted with the same font, size and width as the drawing, so the two functions have
            // to agree on the breaks. Two lines, for example, make 44.8.
            const std::size_t n = draw::wrap_lines(draw::font(false, 14), 14, body, 380).size();
            EXPECT_FLOAT_EQ(draw::draw_wrapped_text(list, body.c_str(), draw::palette::muted, false, 270, 100, 380, 22.4f, 14),
                            22.4f * n);
        });
    }

    TEST_F(toolkit, padded_width_is_the_whole_pixel_width_plus_both_sides)
    {
        frame([&](ImDrawList*) {
            // No text leaves only the padding, 10 on each side.
            EXPECT_FLOAT_EQ(draw::text_size_padded("", 13, 10), 20.0f);
            const float width = draw::text_width(draw::font(true, 12.5f), 12.5f, "Use default");
            // The text's width is rounded up before the padding of 8 a side is added, so the sum
            // is a whole number of pixels.
            EXPECT_FLOAT_EQ(draw::text_size_padded("Use default", 12.5f, 8), std::ceil(width) + 16);
        });
    }

    TEST_F(toolkit, the_check_mark_draws_nothing_until_it_has_length)
    {
        frame([&](ImDrawList* list) {
            // Draws one mark and returns how many vertices it added, so the calls can be compared
            // although they share one list.
            const auto added = [&](float size, float t) {
                const int before = list->VtxBuffer.Size;
                draw::draw_check(list, draw::palette::success, ImVec2(100, 100), size, 2, t);
                return list->VtxBuffer.Size - before;
            };
            EXPECT_EQ(added(16, 0), 0);
            EXPECT_EQ(added(16, -1), 0);
            EXPECT_EQ(added(0.001f, 1), 0);  // a total length of 0.01 px or less
            // At 0.2 only a part of the mark is drawn, and it must have fewer vertices than the
            // whole.
            const int first_stroke = added(16, 0.2f);
            const int whole = added(16, 1);
            EXPECT_GT(first_stroke, 0);
            // Both strokes and both joint dots: one more polyline point and one more dot.
            EXPECT_GT(whole, first_stroke);
            EXPECT_EQ(added(16, 5), whole);  // t is clamped
        });
    }

    // Sum of the absolute triangle areas of the fill, from the index buffer.
    double filled_area(const ImDrawList* list, int first_index)
    {
        double area = 0;
        for (int i = first_index; i + 2 < list->IdxBuffer.Size; i += 3)
        {
            const ImVec2 a = list->VtxBuffer[list->IdxBuffer[i]].pos;
            const ImVec2 b = list->VtxBuffer[list->IdxBuffer[i + 1]].pos;
            const ImVec2 c = list->VtxBuffer[list->IdxBuffer[i + 2]].pos;
            // Half the cross product of two sides. The absolute value makes the winding
            // irrelevant, and triangles that overlap are counted twice, which is what lets the sum
            // reveal an overlap.
            area += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
        }
        return area;
    }

    TEST_F(toolkit, the_cross_covers_exactly_its_two_bars_without_overlap)
    {
        frame([&](ImDrawList* list) {
            const ImDrawListFlags flags = list->Flags;
            // The soft edge would add triangles of its own around the shape and make the sum too
            // large, so it is off for this one call and the saved flags are put back after it.
            list->Flags &= ~ImDrawListFlags_AntiAliasedFill;
            const int first = list->IdxBuffer.Size;
            const float s = 40;
            const float t = 6;
            draw::draw_cross(list, 0x80ffffff, ImVec2(200, 200), s, t);
            list->Flags = flags;
            // Two bars of length 2 s sqrt 2 and width t, less their shared centre square of t x t, plus
            // the flat-end trimming: the outline's own area, by the shoelace formula.
            const double d = t / (2 * std::sqrt(2.0));
            const double pts[12][2] = {{0, -2 * d},    {s - d, -s - d}, {s + d, -s + d}, {2 * d, 0},
                                       {s + d, s - d}, {s - d, s + d},  {0, 2 * d},      {-s + d, s + d},
                                       {-s - d, s - d}, {-2 * d, 0},    {-s - d, -s + d}, {-s + d, -s - d}};
            double shoelace = 0;
            for (int i = 0; i < 12; ++i)
                shoelace += pts[i][0] * pts[(i + 1) % 12][1] - pts[(i + 1) % 12][0] * pts[i][1];
            // For s 40 and t 6 the area is about 1321.6. A centre drawn by both bars would add 36
            // to that, far outside the tolerance.
            EXPECT_NEAR(filled_area(list, first), std::fabs(shoelace) / 2, 1e-2);
            // Each bar is as wide as asked.
            EXPECT_NEAR(std::hypot(pts[2][0] - pts[1][0], pts[2][1] - pts[1][1]), t, 1e-9);
        });
    }

    TEST_F(toolkit, the_cross_has_one_soft_edge_only_on_its_outline)
    {
        frame([&](ImDrawList* list) {
            list->Flags |= ImDrawListFlags_AntiAliasedFill;
            const int first = list->VtxBuffer.Size;
            draw::draw_cross(list, 0x80ffffff, ImVec2(200, 200), 4, 1.5f);
            // The centre and 12 inner points carry the colour; the 12 fringe points are clear.
            ASSERT_EQ(list->VtxBuffer.Size - first, 25);
            int clear = 0;
            // Each comparison adds 1 or 0. Since the colour's own alpha is 0x80, a clear vertex
            // can only belong to the fringe.
            for (int i = first; i < list->VtxBuffer.Size; ++i)
                clear += alpha(list->VtxBuffer[i]) == 0;
            EXPECT_EQ(clear, 12);
        });
    }

    TEST_F(toolkit, a_tooltip_waits_for_the_hover_delay_of_its_own_item)
    {
        std::vector<draw::hover_delay> seen;
        // Lives across the frames, because the delay is measured from what earlier calls stored in
        // it.
        draw::hover_record record;
        const auto hover = [&](ImVec2 mouse, const char* id) {
            frame(
                [&](ImDrawList*) {
                    ImGui::SetCursorScreenPos(ImVec2(36, 270));
                    // The item covers x 36 to 336 and y 270 to 312, so (100, 290) is over it and
                    // (5, 5) is not.
                    ImGui::InvisibleButton(id, ImVec2(300, 42));
                    // Asked right after the button, as the delay belongs to the item submitted
                    // last.
                    seen.push_back(draw::item_hover_delay(record, ImGui::GetTime()));
                },
                mouse, false, 0.1f);
        };
        const ImVec2 over(100, 290);
        hover(over, "##path");  // the window becomes hoverable
        hover(over, "##path");
        EXPECT_TRUE(seen.back().pending);
        hover(over, "##path");
        hover(over, "##path");
        hover(over, "##path");
        // Still waiting in the fifth frame with the mouse over the item; the sixth makes it due.
        EXPECT_TRUE(seen.back().pending);
        hover(over, "##path");
        EXPECT_TRUE(seen.back().due);
        hover(ImVec2(5, 5), "##path");  // moving off restarts the delay
        EXPECT_FALSE(seen.back().pending || seen.back().due);
        hover(over, "##path");
        // Back over the item it is pending and not due: the time gathered before the mouse left
        // does not count.
        EXPECT_TRUE(seen.back().pending);
    }
}
