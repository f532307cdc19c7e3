// Frames presented a part at a time (no vsync, as with Mesa's software renderer on the private
// display): after every frame the kept back buffer must hold exactly the picture that drawing the
// whole frame gives, through the install screen, the change to the busy screen and its spinner.
// And the software renderer's thread count, which is set only while the window is made, and the
// font atlas's one-channel texture, which must draw exactly as the backend's own four-channel one.
#include "config/config.h"
#include "draw/window.h"
#include "support/scratch_home.h"
#include "support/variable_for_test.h"
#include "support/window_access.h"
#include "utility/failure.h"

#include <backends/imgui_impl_opengl3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <SDL_opengl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
    // Dear ImGui allocates a cloned list through its own allocator, so it is freed through it too.
    struct imgui_delete
    {
        void operator()(ImDrawList* list) const { IM_DELETE(list); }
    };

    // A copy of the frame's draw data that presenting cannot narrow.
    struct draw_copy
    {
        std::vector<std::unique_ptr<ImDrawList, imgui_delete>> lists;
        std::vector<ImDrawList*> pointers;
        ImDrawData data;

        explicit draw_copy(const ImDrawData& source) : data(source)
        {
            for (int n = 0; n < source.CmdListsCount; ++n)
            {
                lists.emplace_back(source.CmdLists[n]->CloneOutput());
                pointers.push_back(lists.back().get());
            }
            data.CmdLists = pointers.data();
        }
    };

    std::vector<unsigned char> back_buffer(int width, int height)
    {
        std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // The whole frame drawn from scratch, as without parts.
    std::vector<unsigned char> drawn_whole(ImDrawData& data, int width, int height)
    {
        glViewport(0, 0, width, height);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(&data);
        return back_buffer(width, height);
    }

    // The rasterising threads of Mesa's software renderer in this process.
    int renderer_threads()
    {
        int count = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        {
            std::string name;
            std::getline(std::ifstream(task.path() / "comm"), name);
            count += name.rfind("llvmpipe-", 0) == 0;
        }
        return count;
    }

    bool software_renderer()
    {
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        return renderer && std::strstr(renderer, "llvmpipe");
    }

    using testing_support::variable_for_test;

    TEST(window_present, the_software_renderer_gets_two_threads_only_while_the_window_is_made)
    {
        struct threads_case
        {
            const char* users_value;  // LP_NUM_THREADS before start-up; null for none
            int threads;
        };
        static const threads_case cases[] = {{nullptr, 2}, {"3", 3}};
        for (const threads_case& c : cases)
        {
            testing_support::scratch_home home;
            variable_for_test variable("LP_NUM_THREADS", c.users_value);
            {
                draw::c_window window;
                window.open(false);
                // Children (the launcher, the browser) inherit exactly what the user had.
                const char* now = std::getenv("LP_NUM_THREADS");
                if (c.users_value)
                {
                    EXPECT_STREQ(now, c.users_value);
                }
                else
                {
                    EXPECT_EQ(now, nullptr);
                }
                if (software_renderer())
                {
                    EXPECT_EQ(renderer_threads(), c.threads) << (c.users_value ? c.users_value : "unset");
                }
            }
        }
    }

    TEST(window_present, drawing_only_the_changed_tiles_keeps_the_whole_picture)
    {
        testing_support::scratch_home home;
        std::atomic<bool> finish = false;
        draw::job_calls jobs = draw::real_job_calls();
        jobs.install = [&](std::atomic<bool>&, bool, const std::filesystem::path&,
                           const utility::progress_fn& progress) -> api::install_result {
            progress(L"Approve Setup in your browser.\nMatch this code: ABCD1234", -1);
            for (int i = 0; i < 2000 && !finish; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            throw utility::failure("Installation canceled or timed out. You can try again.");
        };
        draw::c_window window(jobs);
        draw::window_test_access in(window);
        window.open(false);
        in.presenter().choose(in.pacing().vsync);
        if (!in.presenter().in_parts())
            GTEST_SKIP() << "this display's driver swaps in step with the display or cannot copy part of a frame";

        int whole_frames = 0, part_frames = 0, unchanged_frames = 0;
        for (int frame = 0; frame < 90; ++frame)
        {
            if (frame == 20)
                window.start();  // the screen changes to the busy one, whose spinner then turns
            in.begin_frame();
            in.fade_window();
            in.draw_frame();
            ImGui::Render();
            ImDrawData& data = *ImGui::GetDrawData();
            draw_copy reference(data);
            ASSERT_TRUE(in.presenter().present(draw::sdl_window, data));
            const draw::pixel_rect frame_rect = draw::framebuffer_of(data);
            const draw::pixel_rect drawn = in.presenter().last_drawn();
            if (drawn == frame_rect)
                ++whole_frames;
            else if (drawn.empty())
                ++unchanged_frames;
            else
                ++part_frames;
            const auto kept = back_buffer(frame_rect.width, frame_rect.height);
            const auto whole = drawn_whole(reference.data, frame_rect.width, frame_rect.height);
            const auto differs = std::mismatch(kept.begin(), kept.end(), whole.begin()).first;
            ASSERT_TRUE(differs == kept.end()) << "frame " << frame << ": the kept picture differs at pixel "
                                               << (differs - kept.begin()) / 4 << " (rows from the bottom)";
            std::this_thread::sleep_for(std::chrono::milliseconds(16));  // the UI clock turns the spinner
        }
        finish = true;
        EXPECT_GT(whole_frames, 0);  // the first ones, while the window fades in
        EXPECT_GT(part_frames, 20);  // the screen change and the spinner turning
        EXPECT_GT(unchanged_frames + part_frames, 40);
    }

    // The install screen's text drawn from the atlas as the window uploads it and again from the
    // backend's own four-channel copy: the same picture, from a quarter of the texture memory.
    TEST(window_present, the_one_channel_font_texture_draws_as_the_backends_own)
    {
        testing_support::scratch_home home;
        const bool animations = config::settings->animations;
        config::settings->animations = false;  // no fade-in: every glyph is drawn opaque at once
        draw::c_window window;
        draw::window_test_access in(window);
        window.open(false);
        const auto frame = [&] {
            in.begin_frame();
            in.fade_window();
            in.draw_frame();
            ImGui::Render();
            ImDrawData& data = *ImGui::GetDrawData();
            const draw::pixel_rect rect = draw::framebuffer_of(data);
            return drawn_whole(data, rect.width, rect.height);
        };
        const auto texture_of_atlas = [] {
            return static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(ImGui::GetIO().Fonts->TexID));
        };
        GLint format = 0;
        glBindTexture(GL_TEXTURE_2D, texture_of_atlas());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        EXPECT_EQ(format, GL_R8);
        frame();  // the first frame lays the screen out; the second draws it settled
        const auto ours = frame();

        ASSERT_TRUE(ImGui_ImplOpenGL3_CreateFontsTexture());  // the backend's own, as the atlas's texture
        frame();
        const auto backends = frame();
        ASSERT_EQ(ours.size(), backends.size());
        const auto differs = std::mismatch(ours.begin(), ours.end(), backends.begin()).first;
        EXPECT_TRUE(differs == ours.end()) << "the pictures differ at pixel " << (differs - ours.begin()) / 4;
        // The text is there to compare: many pixels are neither the panel nor the margin.
        EXPECT_GT(std::count_if(ours.begin(), ours.end(), [](unsigned char v) { return v > 200; }), 1000);
        config::settings->animations = animations;
    }
}
