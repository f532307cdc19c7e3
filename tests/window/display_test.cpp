// The window on the private display of tests/window/with_display.sh, driven in this process with
// stand-in jobs: when it appears, and what a close request does while a job runs.
#include "program.h"

#include "config/config.h"
#include "draw/platform/folder_chooser.h"
#include "draw/platform/sdl.h"
#include "draw/window.h"
#include "support/scratch_home.h"
#include "support/variable_for_test.h"
#include "support/window_access.h"
#include "utility/browser.h"
#include "utility/desktop_database.h"
#include "utility/failure.h"
#include "utility/launch.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

namespace
{
    using clock_type = std::chrono::steady_clock;

    void push_quit()
    {
        SDL_Event event{};
        event.type = SDL_QUIT;
        SDL_PushEvent(&event);
    }

    void push_close(Uint32 window_id)
    {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        event.window.windowID = window_id;
        SDL_PushEvent(&event);
    }

    TEST(window_display, stays_hidden_until_its_first_frame)
    {
        testing_support::scratch_home home;
        draw::c_window window;
        window.open(false);
        EXPECT_TRUE(SDL_GetWindowFlags(draw::sdl_window) & SDL_WINDOW_HIDDEN);
        const std::string id = testing_support::find_window("Norla Launcher Setup");
        ASSERT_FALSE(id.empty());
        EXPECT_FALSE(testing_support::viewable(id));
        // The window class is set, and the variables that carried it are gone: the launcher and the
        // browser started later must not inherit them.
        EXPECT_NE(testing_support::command_output("xprop -id " + id + " WM_CLASS").find("\"lol.farwhist.setup\""),
                  std::string::npos);
        EXPECT_EQ(std::getenv("SDL_VIDEO_X11_WMCLASS"), nullptr);
        EXPECT_EQ(std::getenv("SDL_VIDEO_WAYLAND_WMCLASS"), nullptr);

        std::atomic<bool> appeared = false;
        std::thread watcher([&] {
            appeared = !testing_support::wait_for_window("Norla Launcher Setup").empty();
            push_quit();
        });
        EXPECT_EQ(window.run(), 0);
        watcher.join();
        EXPECT_TRUE(appeared);
    }

    TEST(window_display, closing_during_a_job_only_cancels_it)
    {
        testing_support::scratch_home home;
        std::atomic<bool> saw_cancel = false;
        std::atomic<bool> job_ended = false;
        draw::job_calls jobs = draw::real_job_calls();
        jobs.install = [&](std::atomic<bool>& cancel, bool, const std::filesystem::path&,
                           const utility::progress_fn& progress) -> api::install_result {
            progress(L"Downloading Norla Launcher\u2026", 5);
            for (int i = 0; i < 1000 && !cancel; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            saw_cancel = cancel.load();
            job_ended = true;
            throw utility::failure("Installation canceled or timed out. You can try again.");
        };
        draw::c_window window(jobs);
        draw::window_test_access in(window);
        window.open(false);
        const Uint32 id = SDL_GetWindowID(draw::sdl_window);
        window.start();

        clock_type::time_point second_close{};
        std::atomic<bool> appeared = false;
        std::thread user([&] {
            appeared = !testing_support::wait_for_window("Norla Launcher Setup").empty();
            push_close(id);  // the job is running: this only cancels it
            for (int i = 0; i < 500 && !job_ended; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            second_close = clock_type::now();
            push_close(id);
        });
        EXPECT_EQ(window.run(), 0);
        const clock_type::time_point returned = clock_type::now();
        user.join();
        EXPECT_TRUE(appeared) << "the window never became viewable";
        EXPECT_TRUE(saw_cancel);
        EXPECT_GT(returned, second_close);  // the first close did not end the loop
        EXPECT_FALSE(in.running());
        EXPECT_FALSE(in.failed());
        EXPECT_EQ(window.toast_text, "Canceled. Nothing was installed.");
    }

    TEST(window_display, a_desktop_close_past_the_point_of_no_return_changes_nothing)
    {
        testing_support::scratch_home home;
        std::atomic<bool> placing = false;
        std::atomic<bool> closed = false;
        std::atomic<bool> saw_cancel = false;
        draw::job_calls jobs = draw::real_job_calls();
        jobs.install = [&](std::atomic<bool>& cancel, bool, const std::filesystem::path&,
                           const utility::progress_fn& progress) -> api::install_result {
            progress(L"Putting Norla in place\u2026", -1);
            placing = true;
            for (int i = 0; i < 1000 && !closed; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // frames after the close
            saw_cancel = cancel.load();
            return api::install_result{L"1.0.0", false};
        };
        draw::c_window window(jobs);
        draw::window_test_access in(window);
        window.open(false);
        const Uint32 id = SDL_GetWindowID(draw::sdl_window);
        window.start();
        std::thread user([&] {
            testing_support::wait_for_window("Norla Launcher Setup");
            for (int i = 0; i < 500 && !placing; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            push_close(id);
            closed = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            push_close(id);  // the job has ended by now: this one closes
        });
        EXPECT_EQ(window.run(), 0);
        user.join();
        EXPECT_FALSE(saw_cancel);
        EXPECT_FALSE(in.cancel().load());
        EXPECT_TRUE(in.finished_ok());  // it ended on the finished screen, as it would have
        EXPECT_TRUE(window.toast_text.empty());
    }

    // The tooltip's delay runs out while nothing happens: no event comes to draw the frame it shows in.
    TEST(window_display, the_folder_tooltip_shows_for_a_still_pointer_after_a_click)
    {
        testing_support::scratch_home home;
        config::settings->tooltips = true;
        draw::job_calls jobs = draw::real_job_calls();
        jobs.fetch_latest_version = [](std::atomic<bool>&) { return std::wstring(); };
        draw::c_window window(jobs);
        window.open(false);
        std::optional<testing_support::picture> shot;
        std::thread user([&] {
            const std::string id = testing_support::wait_for_window("Norla Launcher Setup");
            if (!id.empty())
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));  // past the fade-in
                testing_support::command_output("xdotool mousemove --window " + id + " 50 384 click 1");
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                // Onto the folder path, and then still: well past the hover delay.
                testing_support::command_output("xdotool mousemove --window " + id + " 155 295");
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                shot = testing_support::screenshot(id, (home.root() / "tooltip.png").string());
            }
            push_quit();
        });
        EXPECT_EQ(window.run(), 0);
        user.join();
        EXPECT_TRUE(window.terms_agreed);  // the earlier click landed
        ASSERT_TRUE(shot.has_value());
        // The tooltip's card (#1A1A21) below and right of the pointer: a block of it, far more than the
        // few pixels of that shade on the edges of the panel's buttons.
        int card = 0;
        for (int y = 295; y < std::min(shot->height, 400); ++y)
            for (int x = 150; x < shot->width; ++x)
                card += shot->near(x, y, 0x1a, 0x1a, 0x21, 2) ? 1 : 0;
        EXPECT_GT(card, 2000) << "no tooltip on screen: " << card << " pixels of its colour";
    }

    // The private display renders in software, where the swap does not wait for a refresh: the loop
    // itself must keep an animation (the busy screen's spinner) to about one frame per refresh.
    TEST(window_display, an_animation_draws_no_more_frames_than_the_display_refreshes)
    {
        testing_support::scratch_home home;
        std::promise<void> go;
        std::shared_future<void> released = go.get_future().share();
        draw::job_calls jobs = draw::real_job_calls();
        jobs.install = [&](std::atomic<bool>&, bool, const std::filesystem::path&,
                           const utility::progress_fn& progress) -> api::install_result {
            progress(L"Downloading Norla Launcher\u2026", -1);
            released.wait();
            return api::install_result{L"1.0.0", false};
        };
        draw::c_window window(jobs);
        draw::window_test_access in(window);
        window.open(false);
        window.start();
        const clock_type::time_point began = clock_type::now();
        std::thread user([&] {
            testing_support::wait_for_window("Norla Launcher Setup");
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            push_quit();  // only cancels the job
            go.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            push_quit();
        });
        EXPECT_EQ(window.run(), 0);
        const std::chrono::duration<double> ran = clock_type::now() - began;
        user.join();
        const int frames = ImGui::GetFrameCount();
        // Generously above one a refresh: the bound is there to catch thousands a second.
        const double most = 1.5 * ran.count() / in.pacing().period_seconds + 10;
        EXPECT_LE(frames, most) << "over " << ran.count() << " s";
        EXPECT_GE(frames, 5) << "the spinner did not animate";
    }

    // Clicks the terms check box through the X server, as a user would, and closes the window.
    bool click_terms_box(bool dialog_open)
    {
        testing_support::scratch_home home;
        draw::job_calls jobs = draw::real_job_calls();
        jobs.fetch_latest_version = [](std::atomic<bool>&) { return std::wstring(); };
        draw::c_window window(jobs);
        window.open(false);
        draw::folder_dialog_open = dialog_open;
        std::string id;
        std::thread user([&] {
            id = testing_support::wait_for_window("Norla Launcher Setup");
            // Without the window there is nothing to press on: the quit alone ends the loop.
            if (!id.empty())
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));  // past the fade-in
                // Press on the check box of the terms row (window pixels) and hold it over several
                // frames: the backend sees a held button by polling, without any event.
                testing_support::command_output("xdotool mousemove --window " + id + " 50 384 mousedown 1");
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                testing_support::command_output("xdotool mouseup 1");
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            push_quit();
        });
        const int status = window.run();
        user.join();
        draw::folder_dialog_open = false;
        EXPECT_FALSE(id.empty()) << "the window never became viewable, so nothing was clicked";
        EXPECT_EQ(status, 0);
        return window.terms_agreed;
    }

    // The SDL2 backend reads the pointer itself, so holding back events alone would let this click in.
    TEST(window_display, takes_no_clicks_while_the_folder_chooser_is_open)
    {
        EXPECT_FALSE(click_terms_box(true));
        EXPECT_TRUE(click_terms_box(false));  // the same click counts once the chooser has answered
    }

    // Stand-ins for the programs the setup starts: each writes the environment it got to
    // <records>/<its name>.env (whole: written beside it first, then renamed).
    struct recording_programs
    {
        explicit recording_programs(const std::filesystem::path& root)
            : tools(root / "tools"), records(root / "records"), launcher(root / "install" / "norla")
        {
            std::filesystem::create_directories(tools);
            std::filesystem::create_directories(records);
            std::filesystem::create_directories(launcher.parent_path());
            const std::string script = "#!/bin/sh\nrecord='" + records.native() +
                                       "'/$(/usr/bin/basename \"$0\").env\n"
                                       "/usr/bin/env > \"$record.part\" && /bin/mv \"$record.part\" \"$record\"\n";
            for (const auto& program : {tools / "xdg-open", tools / "zenity", tools / "update-desktop-database", launcher})
            {
                std::ofstream(program) << script;
                std::filesystem::permissions(program, std::filesystem::perms(0755));
            }
        }

        // The environment that program recorded; empty when it never ran (waits for the launcher,
        // which the setup does not wait for).
        std::map<std::string, std::string> environment_of(const std::string& program) const
        {
            const std::filesystem::path record = records / (program + ".env");
            for (int i = 0; i < 250 && !std::filesystem::exists(record); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::map<std::string, std::string> values;
            std::ifstream lines(record);
            for (std::string line; std::getline(lines, line);)
                if (const auto equals = line.find('='); equals != std::string::npos)
                    values[line.substr(0, equals)] = line.substr(equals + 1);
            return values;
        }

        std::filesystem::path tools, records, launcher;
    };

    // The window is made with our class and the software renderer's thread count in the environment;
    // the launcher, the browser, zenity and the desktop database tool started afterwards get exactly
    // the user's own values, and none that the user did not set.
    TEST(window_display, the_programs_it_starts_get_the_users_own_environment)
    {
        static const char* const variables[] = {"SDL_VIDEO_X11_WMCLASS", "SDL_VIDEO_WAYLAND_WMCLASS", "LP_NUM_THREADS"};
        static const char* const users_values[][3] = {
            {"their.x11.class", "their.app.id", "3"},
            {nullptr, nullptr, nullptr},
            {"their.x11.class", nullptr, nullptr},
        };
        static const char* const programs[] = {"norla", "xdg-open", "zenity", "update-desktop-database"};
        for (const auto& users : users_values)
        {
            SCOPED_TRACE(std::string("the user's class: ") + (users[0] ? users[0] : "none"));
            testing_support::scratch_home home;
            const recording_programs recorders(home.root());
            const char* path = std::getenv("PATH");
            const std::string search = recorders.tools.native() + ":" + (path ? path : "/usr/bin:/bin");
            testing_support::variable_for_test on_path("PATH", search.c_str());
            // No session bus, so no portal answers and the chooser starts zenity.
            testing_support::variable_for_test no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
            testing_support::variable_for_test x11_class(variables[0], users[0]);
            testing_support::variable_for_test wayland_class(variables[1], users[1]);
            testing_support::variable_for_test threads(variables[2], users[2]);

            draw::c_window window;
            window.open(false);
            const std::string id = testing_support::find_window("Norla Launcher Setup");
            ASSERT_FALSE(id.empty());
            EXPECT_NE(testing_support::command_output("xprop -id " + id + " WM_CLASS").find("\"lol.farwhist.setup\""),
                      std::string::npos)
                << "the window has the user's class, not ours";

            EXPECT_TRUE(utility::launch_launcher(recorders.launcher));
            EXPECT_TRUE(utility::open_in_browser("https://localhost/terms"));
            std::promise<void> answered;
            ASSERT_TRUE(draw::platform::open_folder_chooser(
                home.root().string(), "", [&](draw::platform::folder_answer, const std::string&) { answered.set_value(); }));
            EXPECT_EQ(answered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
            draw::platform::close_folder_chooser();
            utility::refresh_desktop_database();

            for (const char* program : programs)
            {
                SCOPED_TRACE(program);
                const auto environment = recorders.environment_of(program);
                ASSERT_FALSE(environment.empty()) << "it never ran";
                EXPECT_EQ(environment.at("PATH"), search);
                for (int i = 0; i < 3; ++i)
                {
                    const auto found = environment.find(variables[i]);
                    if (users[i])
                    {
                        ASSERT_NE(found, environment.end()) << variables[i] << " is missing";
                        EXPECT_EQ(found->second, users[i]) << variables[i];
                    }
                    else
                    {
                        EXPECT_EQ(found, environment.end()) << variables[i] << "=" << found->second << " is not the user's";
                    }
                }
            }
        }
    }
}
