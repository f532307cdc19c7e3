// The built setup program on a Wayland desktop: weston nested in the test's X display (its x11 back
// end), the program on weston's socket through SDL's Wayland driver with Mesa's software renderer.
// Its first screen shows, its margin lets weston's desktop through, it is dragged by its panel and
// its close button ends it with status 0. Without weston, or where weston cannot start, it says why
// and skips. (weston's headless back end is no way round that: it has no seat, and SDL2 2.26 crashes
// inside SDL_Init there.)
#include "layout.h"

#include "support/scratch_home.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace
{
    namespace fs = std::filesystem;
    namespace gui = testing_support::gui;
    using namespace std::chrono_literals;
    using testing_support::command_output;
    using testing_support::picture;
    using testing_support::program;

    const char* const socket_name = "norla-e2e-wayland";
    constexpr int output_width = 1024, output_height = 768;
    constexpr int window_width = 550, window_height = 610;  // the panel and its margin

    std::string last_lines(const fs::path& file, std::size_t count)
    {
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::string text;
        for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
            text += lines[i] + "\n";
        return text;
    }

    // weston on a socket of its own, in a runtime folder of its own, drawing its desktop into one
    // window of the test's X display. Pixman draws weston itself, so only the program needs OpenGL.
    class nested_weston
    {
    public:
        nested_weston(const fs::path& folder, const std::string& path)
            : runtime_(folder / "run"), log_(folder / "weston.log")
        {
            fs::create_directories(runtime_);
            fs::permissions(runtime_, fs::perms::owner_all);
            // The X11 back end follows the pointer by its moves from where it came into weston's
            // window; a pointer already inside when weston starts never comes in, and weston would
            // place it wrongly ever after. So it waits outside (the display is larger than the
            // output) and comes in with the test's first move.
            command_output("timeout 10 xdotool mousemove " + std::to_string(output_width + 100) + " " +
                           std::to_string(output_height + 100));
            process_.emplace(std::vector<std::string>{"--backend=x11-backend.so", "--use-pixman",
                                                      "--socket=" + std::string(socket_name),
                                                      "--width=" + std::to_string(output_width),
                                                      "--height=" + std::to_string(output_height),
                                                      "--idle-time=0", "--log=" + log_.string()},
                             testing_support::environment_changes{{"XDG_RUNTIME_DIR", runtime_.string()},
                                                                  {"WAYLAND_DISPLAY", std::nullopt}},
                             path);
        }

        ~nested_weston()
        {
            if (process_->running())
            {
                process_->signal(SIGTERM);
                process_->wait(10s);
            }
        }

        // Waits for the socket and the output window; "" when weston is up, else why not.
        std::string wait_until_up()
        {
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (!fs::exists(runtime_ / socket_name) || window_.empty())
            {
                if (!process_->running() || std::chrono::steady_clock::now() > deadline)
                    return "weston could not start here: " + process_->standard_error() + last_lines(log_, 8);
                if (fs::exists(runtime_ / socket_name))
                    window_ = testing_support::find_window("Weston Compositor - screen0");
                std::this_thread::sleep_for(50ms);
            }
            return "";
        }

        const fs::path& runtime() const { return runtime_; }

        // Ends weston with that signal, as a session's end or a crash does, and waits for it to go.
        void end(int signal)
        {
            process_->signal(signal);
            process_->wait(10s);
        }

        gui::window output() const { return gui::window(window_); }

        // Pointer input into weston's window, at a point of its desktop.
        void move_to(int x, int y) const
        {
            command_output("timeout 10 xdotool mousemove --window " + window_ + " " + std::to_string(x) + " " +
                           std::to_string(y));
        }

    private:
        fs::path runtime_, log_;
        std::optional<program> process_;
        std::string window_;
    };

    // Where the panel stands on weston's desktop: the box of the runs of its background colour at
    // least 20 pixels long (every row of the panel has one at its left edge; the small dark parts of
    // weston's own panel and cursor have none); nullopt until the whole 540 by 600 panel is shown.
    std::optional<gui::box> find_panel(const picture& desktop)
    {
        constexpr int run_length = 20;
        std::optional<gui::box> found;
        for (int y = 0; y < desktop.height; ++y)
        {
            int run = 0;
            for (int x = 0; x < desktop.width; ++x)
            {
                const auto& c = gui::panel_background;
                run = desktop.near(x, y, c.r, c.g, c.b, 2) ? run + 1 : 0;
                if (run < run_length)
                    continue;
                if (!found)
                    found = gui::box{x - run + 1, y, x, y};
                found->x0 = std::min(found->x0, x - run + 1);
                found->y0 = std::min(found->y0, y);
                found->x1 = std::max(found->x1, x);
                found->y1 = std::max(found->y1, y);
            }
        }
        // Its antialiased outermost pixels do not count, so it spans 538 to 540.
        if (!found || std::abs(found->x1 - found->x0 + 1 - 539) > 1 || std::abs(found->y1 - found->y0 + 1 - 599) > 1)
            return std::nullopt;
        return found;
    }

    // A screenshot of weston's desktop once it stands still (its start-up fade is over): two in a row
    // the same.
    std::optional<picture> settled_desktop(const gui::window& output, const std::string& name)
    {
        std::optional<picture> last;
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(300ms);
            auto shot = output.shot(name);
            if (shot && last && shot->rgb == last->rgb)
                return shot;
            last = std::move(shot);
        }
        return std::nullopt;
    }

    // The setup's window as it appears on the desktop (the panel 5 pixels inside), so the layout's
    // panel coordinates apply; the panel's top-left corner lies one pixel outside the found box.
    picture window_part(const picture& desktop, const gui::box& panel)
    {
        picture part{window_width, window_height, std::vector<unsigned char>(window_width * window_height * 3)};
        const int left = panel.x0 - 1 - gui::margin, top = panel.y0 - 1 - gui::margin;
        for (int y = 0; y < window_height; ++y)
            for (int x = 0; x < window_width; ++x)
            {
                const int dx = std::clamp(left + x, 0, desktop.width - 1), dy = std::clamp(top + y, 0, desktop.height - 1);
                std::copy_n(&desktop.rgb[(static_cast<std::size_t>(dy) * desktop.width + dx) * 3], 3,
                            &part.rgb[(static_cast<std::size_t>(y) * window_width + x) * 3]);
            }
        return part;
    }

    std::string weston_path() { return command_output("command -v weston | tr -d '\\n'"); }

    // The setup on weston's socket only: without DISPLAY it cannot fall back to the X display.
    testing_support::environment_changes on_weston(const nested_weston& weston)
    {
        return {{"WAYLAND_DISPLAY", socket_name},
                {"SDL_VIDEODRIVER", "wayland"},
                {"XDG_RUNTIME_DIR", weston.runtime().string()},
                {"LIBGL_ALWAYS_SOFTWARE", "1"},
                {"DISPLAY", std::nullopt}};
    }

    TEST(setup_on_wayland, nested_weston_shows_the_first_screen_and_the_margin_and_drags_and_closes_the_window)
    {
        const std::string weston_path = ::weston_path();
        if (weston_path.empty())
            GTEST_SKIP() << "weston is not installed (Debian package weston)";
        testing_support::scratch_home home;
        nested_weston weston(home.root(), weston_path);
        if (const std::string why = weston.wait_until_up(); !why.empty())
            GTEST_SKIP() << why;
        const gui::window output = weston.output();
        const auto desktop = settled_desktop(output, "desktop");
        ASSERT_TRUE(desktop.has_value()) << "weston's desktop kept changing";

        program setup({}, on_weston(weston));
        std::optional<gui::box> panel;
        const auto first = output.wait_for(
            "first-screen", [&](const picture& shot) { return (panel = find_panel(shot)).has_value(); }, 40s);
        ASSERT_TRUE(first.has_value()) << "no panel on weston's desktop; " << setup.standard_error();
        std::this_thread::sleep_for(600ms);  // past the fade-in and the first screen's slide
        const auto settled = output.shot("first-screen");
        ASSERT_TRUE(settled.has_value());
        ASSERT_TRUE((panel = find_panel(*settled)).has_value());

        // The install screen, as on X11: Install waits for the terms, the shortcut box is ticked.
        const picture window = window_part(*settled, *panel);
        EXPECT_TRUE(gui::has_colour(window, e2e::install_button, gui::surface, 6));
        EXPECT_FALSE(gui::has_colour(window, e2e::install_button, gui::accent));
        EXPECT_TRUE(gui::has_colour(window, e2e::shortcut_box, gui::accent, 10));
        // The margin is see-through: weston's desktop shows there as it did before the window came.
        const picture before = window_part(*desktop, *panel);
        const int margin_points[][2] = {{2, 300}, {547, 300}, {275, 2}, {275, 607}, {1, 1}, {548, 608}};
        for (const auto& [x, y] : margin_points)
        {
            SCOPED_TRACE("margin point " + std::to_string(x) + "," + std::to_string(y));
            const unsigned char* was = &before.rgb[(static_cast<std::size_t>(y) * window_width + x) * 3];
            EXPECT_TRUE(window.near(x, y, was[0], was[1], was[2], 3))
                << window.at(x, y) << " where the desktop showed " << before.at(x, y);
        }

        // A drag from free panel space, towards the middle of the desktop so the panel stays whole.
        const int from_x = panel->x0 - 1 + 300, from_y = panel->y0 - 1 + 470;
        const int step_x = from_x < output_width / 2 ? 20 : -20, step_y = from_y < output_height / 2 ? 15 : -15;
        weston.move_to(from_x - 40, from_y);
        std::this_thread::sleep_for(200ms);
        weston.move_to(from_x, from_y);
        std::this_thread::sleep_for(200ms);
        command_output("timeout 10 xdotool mousedown 1");
        std::this_thread::sleep_for(200ms);
        for (int i = 1; i <= 4; ++i)
        {
            weston.move_to(from_x + i * step_x, from_y + i * step_y);
            std::this_thread::sleep_for(60ms);
        }
        command_output("timeout 10 xdotool mouseup 1");
        const gui::box start = *panel;
        const auto dragged = output.wait_for(
            "dragged",
            [&](const picture& shot) {
                panel = find_panel(shot);
                return panel && std::abs(panel->x0 - (start.x0 + 4 * step_x)) <= 2 &&
                       std::abs(panel->y0 - (start.y0 + 4 * step_y)) <= 2;
            },
            5s);
        EXPECT_TRUE(dragged.has_value()) << "the panel did not follow the pointer by " << 4 * step_x << ","
                                         << 4 * step_y << " from " << start.x0 << "," << start.y0;
        ASSERT_TRUE(panel.has_value());

        // The title bar's close button ends it cleanly.
        const int close_x = panel->x0 - 1 + static_cast<int>(e2e::title_close_x);
        const int close_y = panel->y0 - 1 + static_cast<int>(e2e::title_close_y);
        weston.move_to(close_x - 60, close_y + 200);
        std::this_thread::sleep_for(150ms);
        weston.move_to(close_x, close_y);
        std::this_thread::sleep_for(150ms);
        command_output("timeout 10 xdotool click 1");
        EXPECT_EQ(setup.wait(20s), 0) << setup.standard_error();
        EXPECT_EQ(setup.standard_error().find("Norla Setup:"), std::string::npos) << setup.standard_error();
    }

    // The compositor going away under the open window (the session ends, weston crashes) used to
    // leave the setup spinning inside SDL's swap for ever, deaf to SIGTERM. Now it ends as it does
    // when an X server goes: status 1, with the sentence for a display it can no longer show on.
    TEST(setup_on_wayland, ends_when_the_compositor_goes_away_under_the_open_window)
    {
        const std::string weston_path = ::weston_path();
        if (weston_path.empty())
            GTEST_SKIP() << "weston is not installed (Debian package weston)";
        const struct
        {
            const char* how;
            int signal;
        } endings[] = {{"weston shuts down", SIGTERM}, {"weston is killed", SIGKILL}};
        for (const auto& ending : endings)
        {
            SCOPED_TRACE(ending.how);
            testing_support::scratch_home home;
            nested_weston weston(home.root(), weston_path);
            if (const std::string why = weston.wait_until_up(); !why.empty())
                GTEST_SKIP() << why;
            program setup({}, on_weston(weston));
            const auto shown = weston.output().wait_for(
                "before-the-end", [&](const picture& shot) { return find_panel(shot).has_value(); }, 40s);
            ASSERT_TRUE(shown.has_value()) << "no panel on weston's desktop; " << setup.standard_error();
            std::this_thread::sleep_for(600ms);  // the idle window, past its fade-in

            weston.end(ending.signal);
            // Ending takes well under a second; the bound only tells an end from a hang.
            const std::optional<int> status = setup.wait(20s);
            ASSERT_TRUE(status.has_value()) << "the setup is still running without its compositor";
            EXPECT_EQ(*status, 1) << setup.standard_error();
            EXPECT_NE(setup.standard_error().find(
                          "Norla Setup: The graphics device was disconnected. Reopen Setup to continue.\n"),
                      std::string::npos)
                << setup.standard_error();
        }
    }
}
