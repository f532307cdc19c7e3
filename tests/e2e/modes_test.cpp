// The built setup program started the way users start it, on a display, driven with real input:
// each mode's first screen, the fatal report's message box, and a second start while one runs.
#include "accented_home.h"
#include "layout.h"

#include "support/scratch_home.h"
#include "utility/layout.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    namespace fs = std::filesystem;
    namespace gui = testing_support::gui;
    using namespace std::chrono_literals;
    using testing_support::picture;
    using testing_support::program;

    struct mode_case
    {
        const char* name;
        std::vector<std::string> arguments;
        const char* title;
        std::function<void(const picture&)> check_first_screen;
        std::function<void(const gui::window&)> leave;
    };

    TEST(setup_modes, each_mode_opens_its_own_first_screen_and_leaves_without_a_trace)
    {
        const mode_case cases[] = {
            {"install",
             {},
             "Norla Launcher Setup",
             [](const picture& shot) {
                 // Install waits for the terms: a secondary button, the terms box empty, the
                 // shortcut box ticked.
                 EXPECT_TRUE(gui::has_colour(shot, e2e::install_button, gui::surface, 6));
                 EXPECT_FALSE(gui::has_colour(shot, e2e::install_button, gui::accent));
                 EXPECT_TRUE(gui::has_colour(shot, e2e::shortcut_box, gui::accent, 10));
                 EXPECT_FALSE(gui::has_colour(shot, e2e::terms_box, gui::accent));
                 EXPECT_FALSE(gui::has_colour(shot, {380, 530, 503, 570}, gui::danger));
             },
             [](const gui::window& window) { window.click(e2e::title_close_x, e2e::title_close_y); }},
            {"uninstall",
             {"--uninstall"},
             "Uninstall Norla Launcher",
             [](const picture& shot) {
                 EXPECT_TRUE(gui::has_colour(shot, {380, 530, 503, 570}, gui::danger, 6));
                 EXPECT_FALSE(gui::has_colour(shot, e2e::install_button, gui::surface, 6));
                 EXPECT_FALSE(gui::has_colour(shot, e2e::shortcut_box, gui::accent));
                 // "Also delete worlds, instances and settings" starts unticked, with no warning.
                 EXPECT_FALSE(gui::has_colour(shot, {37, 139, 53, 155}, gui::accent));
                 EXPECT_FALSE(gui::has_colour(shot, e2e::erase_warning, gui::warning));
             },
             // Its Cancel closes the window without starting a job.
             [](const gui::window& window) { window.click(e2e::keep_middle(), e2e::bottom_row_y); }},
        };
        for (const mode_case& c : cases)
        {
            SCOPED_TRACE(c.name);
            testing_support::scratch_home home;
            program setup(c.arguments, {});
            const gui::window window = gui::wait_for_setup_window(c.title);
            ASSERT_TRUE(window.found()) << setup.standard_error();
            const auto shot = window.shot(std::string(c.name) + "-first-screen");
            ASSERT_TRUE(shot.has_value());
            c.check_first_screen(*shot);

            c.leave(window);
            EXPECT_EQ(setup.wait(std::chrono::seconds(20)), 0) << setup.standard_error();
            EXPECT_FALSE(fs::exists(utility::install_record_path()));
            EXPECT_FALSE(fs::exists(home.norla() / "launcher"));
            EXPECT_FALSE(fs::exists(home.norla() / "terms.json"));
        }
    }

    // A home named "zoë" and a recorded folder "Jeux vidéo" in it: both modes open their window (the
    // install screen shows the recorded folder as it is named) and close as they would anywhere.
    TEST(setup_modes, a_home_and_a_recorded_folder_with_accents_open_both_modes)
    {
        struct accent_case
        {
            const char* name;
            std::vector<std::string> arguments;
            const char* title;
            std::function<void(const gui::window&)> leave;
        };
        const accent_case cases[] = {
            {"install", {}, "Norla Launcher Setup",
             [](const gui::window& window) { window.click(e2e::title_close_x, e2e::title_close_y); }},
            {"uninstall", {"--uninstall"}, "Uninstall Norla Launcher",
             [](const gui::window& window) { window.click(e2e::keep_middle(), e2e::bottom_row_y); }},
        };
        for (const accent_case& c : cases)
        {
            SCOPED_TRACE(c.name);
            testing_support::scratch_home home;
            const e2e::accented_home accented(home);
            const std::string folder = (accented.path / "Jeux vid\xC3\xA9o").native();
            const std::string record = "{\"location\":\"" + folder + "\",\"version\":\"1.0.0\"}";
            testing_support::scratch_home::write(utility::install_record_path(), record);

            program setup(c.arguments, {});
            const gui::window window = gui::wait_for_setup_window(c.title);
            ASSERT_TRUE(window.found()) << setup.standard_error();
            const auto shot = window.shot(std::string(c.name) + "-accented-home");
            ASSERT_TRUE(shot.has_value());
            if (c.arguments.empty())
            {
                EXPECT_TRUE(e2e::shows_line(*shot, e2e::path_text, false, 13.5f, folder, -1, e2e::path_field));
            }

            c.leave(window);
            EXPECT_EQ(setup.wait(std::chrono::seconds(20)), 0) << setup.standard_error();
            EXPECT_EQ(setup.standard_error().find("Cannot convert"), std::string::npos) << setup.standard_error();
            EXPECT_EQ(testing_support::scratch_home::read(utility::install_record_path()), record);
            EXPECT_TRUE(fs::exists(accented.path / ".local" / "share" / "Norla" / "logs"));
        }
    }

    // The report's line on standard error, among whatever the libraries print there.
    bool reported(const std::string& error, const std::string& sentence)
    {
        return ("\n" + error).find("\nNorla Setup: " + sentence + "\n") != std::string::npos;
    }

    TEST(setup_modes, unsupported_arguments_are_reported_in_a_message_box_and_end_with_status_1)
    {
        testing_support::scratch_home home;
        program setup({"--bogus"}, {});
        ASSERT_TRUE(gui::dismiss_message_box("report")) << setup.standard_error();
        EXPECT_EQ(setup.wait(std::chrono::seconds(20)), 1);
        EXPECT_TRUE(reported(setup.standard_error(), "Unsupported setup arguments.")) << setup.standard_error();
        // No setup window was ever shown.
        EXPECT_EQ(testing_support::find_window("Norla Launcher Setup"), "");
        EXPECT_EQ(testing_support::find_window("Uninstall Norla Launcher"), "");
    }

    TEST(setup_modes, a_second_start_is_refused_in_a_message_box_and_the_first_keeps_working)
    {
        testing_support::scratch_home home;
        program first({}, {});
        const gui::window window = gui::wait_for_setup_window("Norla Launcher Setup");
        ASSERT_TRUE(window.found()) << first.standard_error();

        program second({"--uninstall"}, {});
        ASSERT_TRUE(gui::dismiss_message_box("refusal")) << second.standard_error();
        EXPECT_EQ(second.wait(std::chrono::seconds(20)), 1);
        EXPECT_TRUE(reported(second.standard_error(), "Norla Setup is already open.")) << second.standard_error();
        EXPECT_EQ(testing_support::find_window("Uninstall Norla Launcher"), "");

        // The first still takes input: ticking the terms lights the Install button.
        window.click(e2e::terms_box_x, e2e::terms_box_y);
        EXPECT_TRUE(window.wait_for_colour("first-after-refusal", e2e::install_button, gui::accent,
                                           std::chrono::seconds(5)));
        window.click(e2e::title_close_x, e2e::title_close_y);
        EXPECT_EQ(first.wait(std::chrono::seconds(20)), 0) << first.standard_error();
    }

    TEST(setup_modes, typed_setup_codes_are_filtered_and_enter_in_the_field_acts_as_install)
    {
        testing_support::scratch_home home;
        program setup({}, {});
        const gui::window window = gui::wait_for_setup_window("Norla Launcher Setup");
        ASSERT_TRUE(window.found()) << setup.standard_error();
        window.click(e2e::terms_box_x, e2e::terms_box_y);
        window.click(270, 182);  // into the code field
        // Real keys: lower case is raised and the hyphen is dropped.
        testing_support::command_output("timeout 10 xdotool type --delay 80 'a-b'");
        testing_support::command_output("timeout 10 xdotool key Return");

        // Two characters are too few: Install is refused with its toast, and no job starts.
        const auto refused = window.wait_for(
            "short-code",
            [](const picture& p) { return e2e::toast_shown(p); }, 10s);
        ASSERT_TRUE(refused.has_value()) << "no toast";
        EXPECT_TRUE(e2e::shows_line(*refused, e2e::toast_text, true, 14,
                                    "That code doesn’t work. Fix it or leave it empty.", 270, gui::surface));
        EXPECT_TRUE(e2e::shows_line(*refused, {44, 176, 500, 194}, false, 14.5f, "AB"));
        // Once the check's delay is over, the hint says why, in the error colour.
        const auto hinted = window.wait_for_colour("short-code-hint", {36, 214, 504, 229}, gui::warning, 5s);
        ASSERT_TRUE(hinted.has_value());
        EXPECT_TRUE(e2e::shows_line(*hinted, {36, 214, 504, 229}, false, 12.5f,
                                    "No setup uses that code. Check it, or leave it empty."));
        EXPECT_FALSE(fs::exists(home.norla() / "launcher"));

        window.click(e2e::title_close_x, e2e::title_close_y);
        EXPECT_EQ(setup.wait(std::chrono::seconds(20)), 0) << setup.standard_error();
    }
}
