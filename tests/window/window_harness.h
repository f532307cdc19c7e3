// A window driven frame by frame without a display: a Dear ImGui context with the real fonts and
// stand-in jobs, for the hand-over between the workers and the frame.
#pragma once

#include "support/gui/headless_imgui.h"
#include "support/window_access.h"

#include "config/config.h"
#include "draw/window.h"

#include <imgui.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

namespace testing_support
{
    // Creates the Dear ImGui context before the window exists; the window's destructor ends it.
    struct ui_context
    {
        ui_context()
        {
            gui::start_headless_imgui();
            ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        }
    };

    // Holds stand-in jobs until the test lets them end; opened once, from the test's thread.
    class job_gate
    {
    public:
        // Lets the stand-in job end; opening it again does nothing.
        void open()
        {
            if (!opened.exchange(true))
                go.set_value();
        }
        void wait() const { released.wait(); }

    private:
        std::atomic<bool> opened{false};
        std::promise<void> go;
        std::shared_future<void> released = go.get_future().share();
    };

    // Keeps the settings' animations switch as the test sets it and restores it afterwards.
    struct animations_switch
    {
        bool saved = config::settings->animations;
        explicit animations_switch(bool on) { config::settings->animations = on; }
        ~animations_switch() { config::settings->animations = saved; }
    };

    struct driven_window
    {
        driven_window() = default;
        // The window's workers make these calls (stand-ins for the workflow).
        explicit driven_window(draw::job_calls jobs) : window(std::move(jobs)) {}

        ui_context context;
        draw::c_window window;
        draw::window_test_access inside{window};

        // One frame as the main loop builds it, with the given frame time.
        void frame(float seconds = 1.0f / 60.0f)
        {
            ImGui::GetIO().DeltaTime = seconds;
            ImGui::NewFrame();
            inside.draw_frame();
            ImGui::Render();
        }

        // Waits until the job worker has published its end; false after five seconds.
        bool wait_for_job_end()
        {
            for (int i = 0; i < 500; ++i)
            {
                {
                    std::lock_guard lock(inside.mutex());
                    if (inside.done())
                        return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return false;
        }

        bool wait_for_answer()
        {
            for (int i = 0; i < 500; ++i)
            {
                {
                    std::lock_guard lock(inside.mutex());
                    if (inside.ask_state() != draw::ask_unanswered)
                        return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return false;
        }

        std::wstring status()
        {
            std::lock_guard lock(inside.mutex());
            return inside.status();
        }
    };
}
