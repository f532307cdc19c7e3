// The main loop on the private display of tests/window/with_display.sh, in this process: what the
// window shows once another client has drawn over it and the server has told it so.
#include "program.h"

#include "draw/platform/sdl.h"
#include "draw/window.h"
#include "support/scratch_home.h"

#include <gtest/gtest.h>

#include <SDL_opengl.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace
{
    void push_quit()
    {
        SDL_Event event{};
        event.type = SDL_QUIT;
        SDL_PushEvent(&event);
    }

    // A tile of the back buffer that the renderer got wrong behind the loop's back: painted magenta
    // the first time the window hears of an exposure after the test armed it. SDL calls the watch on
    // the loop's own thread for events it reads from the X server, with the GL context current.
    struct wrong_tile
    {
        static constexpr int x = 64, y = 320, size = 32;  // framebuffer pixels from the top-left corner
        std::atomic<bool> armed{false};
        std::atomic<bool> painted{false};

        static int on_event(void* data, SDL_Event* event)
        {
            auto& tile = *static_cast<wrong_tile*>(data);
            if (event->type != SDL_WINDOWEVENT || event->window.event != SDL_WINDOWEVENT_EXPOSED ||
                !tile.armed.exchange(false))
                return 1;
            int height = 0;
            SDL_GL_GetDrawableSize(draw::sdl_window, nullptr, &height);
            glEnable(GL_SCISSOR_TEST);
            glScissor(x, height - (y + size), size, size);
            glClearColor(1, 0, 1, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
            tile.painted = true;
            return 1;
        }
    };

    // Another client paints the whole window green, then clears it with exposures, as a window that
    // was over it and went away leaves it: the server sends the window an Expose for all of it.
    void draw_over_and_expose(const std::string& id)
    {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return;
        const Window window = std::stoul(id, nullptr, 16);
        GC gc = XCreateGC(display, window, 0, nullptr);
        XSetForeground(display, gc, 0x00ff00);
        XFillRectangle(display, window, gc, 0, 0, 2000, 2000);
        XClearArea(display, window, 0, 0, 0, 0, True);
        XFreeGC(display, gc);
        XSync(display, False);
        XCloseDisplay(display);
    }

    TEST(main_loop, after_an_exposure_the_window_shows_the_whole_picture_drawn_anew)
    {
        testing_support::scratch_home home;
        draw::c_window window;
        window.open(false);
        if (SDL_GL_GetSwapInterval() != 0 || !draw::platform::presents_parts())
            GTEST_SKIP() << "this display's driver swaps in step with the display or cannot copy part of a frame, "
                            "so every frame is drawn whole anyway";
        wrong_tile tile;
        SDL_AddEventWatch(wrong_tile::on_event, &tile);

        std::optional<testing_support::picture> before, after;
        std::thread driver([&] {
            const std::string id = testing_support::wait_for_window("Norla Launcher Setup");
            if (!id.empty())
            {
                // The pointer away from the panel, so no hover or tooltip changes the picture.
                testing_support::command_output("xdotool mousemove 0 0");
                std::this_thread::sleep_for(std::chrono::milliseconds(800));  // past the fade-in: idle
                before = testing_support::screenshot(id, (home.root() / "before.png").string());
                tile.armed = true;
                draw_over_and_expose(id);
                for (int i = 0; i < 250 && !tile.painted; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the frame after the exposure
                after = testing_support::screenshot(id, (home.root() / "after.png").string());
            }
            push_quit();
        });
        EXPECT_EQ(window.run(), 0);
        driver.join();
        SDL_DelEventWatch(wrong_tile::on_event, &tile);

        ASSERT_TRUE(before && after) << "no window or no screenshot";
        ASSERT_TRUE(tile.painted) << "the window never heard of the exposure";
        ASSERT_EQ(before->rgb.size(), after->rgb.size());
        EXPECT_TRUE(after->near(wrong_tile::x + 5, wrong_tile::y + 5, 15, 15, 20, 6))
            << "the tile the back buffer got wrong shows " << after->at(wrong_tile::x + 5, wrong_tile::y + 5);
        EXPECT_TRUE(after->near(1, 305, 0, 0, 0, 6)) << "the margin shows " << after->at(1, 305);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < before->rgb.size(); ++i)
            differing += before->rgb[i] != after->rgb[i];
        EXPECT_EQ(differing, 0u) << "the picture after the exposure differs from the one before";
    }
}
