// The built setup program on the whole install road, as its users walk it: real clicks on its
// window, the fake service on the network, the browser played by the test, a keyring on the desktop
// session; then the files on disk, the launcher it opens and the uninstallation by the maintenance
// tool it installed. Screenshots of every screen are kept among the test artefacts.
#include "accented_home.h"
#include "desktop_portal.h"
#include "layout.h"

#include "api/fake_service.h"
#include "config/build_settings.h"
#include "support/net/test_server.h"
#include "support/scratch_home.h"
#include "utility/layout.h"

#include <gtest/gtest.h>
#include <SDL.h>
#include <stb_image.h>

#include <sys/stat.h>

#include <fstream>
#include <regex>

namespace
{
    namespace fs = std::filesystem;
    namespace gui = testing_support::gui;
    using namespace std::chrono_literals;
    using nlohmann::json;
    using testing_support::fake_service;
    using testing_support::picture;
    using testing_support::program;
    using testing_support::scratch_home;

    const char* const setup_title = "Norla Launcher Setup";
    const char* const uninstall_title = "Uninstall Norla Launcher";

    const char* const ready_signed_out = "It’s in your app menu. You sign in with Microsoft the first time you play.";
    const char* const ready_signed_in = "It’s in your app menu. You’re signed in, so you can start playing.";
    const char* const declined = "Installation was declined in your browser.";

    unsigned mode_of(const fs::path& path)
    {
        struct stat info{};
        return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
    }

    std::string contents(const fs::path& path) { return scratch_home::read(path); }

    class road : public ::testing::Test
    {
    protected:
        void SetUp() override { NORLA_REQUIRE_NETNS(); }

        fs::path launcher_folder() const { return home.norla() / "launcher"; }

        // Ticks the terms on the install screen and presses Install.
        static void agree_and_install(const gui::window& window)
        {
            window.click(e2e::terms_box_x, e2e::terms_box_y);
            ASSERT_TRUE(window.wait_for_colour("install-agreed", e2e::install_button, gui::accent, 5s));
            window.click(e2e::install_x, e2e::install_y);
        }

        // Waits for the install screen's footnote, which follows the version query's answer.
        static void expect_footnote(const gui::window& window, const char* text)
        {
            const auto shot = window.wait_for(
                "install", [](const picture& p) { return gui::ink_extent(p, e2e::footnote_row).has_value(); }, 15s);
            ASSERT_TRUE(shot.has_value()) << "no footnote";
            EXPECT_TRUE(e2e::shows_line(*shot, e2e::footnote_row, false, 12.5f, text));
        }

        // Waits for the finished or failed screen with that body; checks its icon, title and first line.
        static std::optional<picture> wait_for_outcome(const gui::window& window, const std::string& name,
                                                       const e2e::outcome_layout& layout, bool ok,
                                                       const char* title, const char* body)
        {
            const auto shot = window.wait_for_colour(name, layout.icon(), ok ? gui::success : gui::warning, 90s);
            if (!shot)
            {
                ADD_FAILURE() << "no " << (ok ? "finished" : "failed") << " screen; see " << name << ".png";
                return shot;
            }
            // The icon's mark has been drawn in; the texts are in place.
            const auto settled = window.shot(name);
            EXPECT_FALSE(gui::has_colour(*settled, layout.icon(), ok ? gui::warning : gui::success));
            EXPECT_TRUE(e2e::shows_line(*settled, layout.title_row(), true, 24, title, 270));
            EXPECT_TRUE(e2e::shows_line(*settled, layout.body_row(0), false, 14, e2e::first_body_line(body), 270));
            return settled;
        }

        // The browser's part: the session the page was opened for, from the address it was given.
        std::string session_in_opened_page(std::size_t count)
        {
            const auto pages = browser.wait_for_pages(count);
            if (pages.size() < count)
                return {};
            const std::string prefix = std::string(config::build::service_web_address) + "/account?launcher=";
            const std::string& page = pages[count - 1];
            EXPECT_TRUE(page.starts_with(prefix)) << page;
            return page.starts_with(prefix) ? page.substr(prefix.size()) : std::string();
        }

        // The setup's own folder under whatever data folder the test's home has.
        static fs::path norla_folder() { return utility::data_home() / "Norla"; }

        // The files of a whole installation, into the default folder unless another is given.
        void expect_installed(const json& record, bool signed_in, const fs::path& folder)
        {
            const std::string launcher = contents(folder / "norla");
            EXPECT_EQ(launcher.size(), record["size"].get<std::size_t>());
            EXPECT_TRUE(launcher.starts_with("\x7f" "ELF"));
            EXPECT_EQ(mode_of(folder / "norla"), 0755u);
            // The maintenance tool is this very program.
            EXPECT_EQ(contents(folder / "norlasetup"), contents(testing_support::program_path()));
            EXPECT_EQ(mode_of(folder / "norlasetup"), 0755u);
            EXPECT_FALSE(contents(folder / "THIRD_PARTY_NOTICES.txt").empty());
            EXPECT_EQ(mode_of(folder / "THIRD_PARTY_NOTICES.txt"), 0644u);
            // Nothing half-written is left beside them.
            for (const auto& entry : fs::directory_iterator(folder))
                EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();

            const std::string entry = contents(utility::app_menu_entry_path());
            EXPECT_NE(entry.find("Exec=\"" + (folder / "norla").string() + "\""), std::string::npos) << entry;
            EXPECT_EQ(contents(utility::desktop_shortcut_path()), entry);  // the shortcut box was ticked
            int width = 0, height = 0, channels = 0;
            EXPECT_EQ(stbi_info(utility::app_menu_icon_path().c_str(), &width, &height, &channels), 1);
            EXPECT_EQ(width, 256);
            EXPECT_EQ(height, 256);

            const json saved = json::parse(contents(utility::install_record_path()), nullptr, false);
            ASSERT_TRUE(saved.is_object()) << contents(utility::install_record_path());
            EXPECT_EQ(saved.value("location", ""), folder.string());
            EXPECT_TRUE(fs::exists(norla_folder() / "terms.json"));

            EXPECT_EQ(fs::exists(norla_folder() / "sessions.dat"), signed_in);
            if (signed_in)
            {
                EXPECT_EQ(mode_of(norla_folder() / "sessions.dat"), 0600u);
            }
        }

        // The maintenance tool in the install folder, as the app menu's uninstall starts it, asked to
        // delete the worlds too: afterwards nothing of the installation or the setup is left.
        void remove_with_the_installed_tool(const fs::path& folder)
        {
            program tool({"--uninstall"}, {}, (folder / "norlasetup").string());
            const gui::window window = gui::wait_for_setup_window(uninstall_title);
            ASSERT_TRUE(window.found()) << tool.standard_error();
            window.click(e2e::erase_box_x, e2e::erase_box_y);
            EXPECT_TRUE(window.wait_for_colour("uninstall-erase", e2e::erase_warning, gui::warning, 5s));
            window.click(e2e::uninstall_middle(), e2e::bottom_row_y);

            const char* const gone = "The app, its shortcuts and your Norla worlds are gone.";
            const e2e::outcome_layout removed(gone, false, nullptr);
            const auto shot = wait_for_outcome(window, "removed", removed, true, "Norla was removed", gone);
            ASSERT_TRUE(shot.has_value());
            // One button only, "Close", centred.
            EXPECT_TRUE(e2e::shows_line(*shot, {40, static_cast<int>(removed.buttons_top + 12), 500,
                                                static_cast<int>(removed.buttons_top + 32)},
                                        true, 14, "Close", 270));
            for (const fs::path& path : {folder, utility::app_menu_entry_path(), utility::desktop_shortcut_path(),
                                         utility::app_menu_icon_path(), utility::install_record_path(), norla_folder()})
                EXPECT_FALSE(fs::exists(path)) << path;
            window.click(removed.close_middle(), removed.buttons_middle());
            EXPECT_EQ(tool.wait(20s), 0) << tool.standard_error();
        }

        scratch_home home;
        gui::recording_browser browser{home.root()};
    };

    TEST_F(road, an_offered_release_installs_opens_norla_and_the_installed_tool_removes_it_all)
    {
        fake_service fake(json{{"audience", "everyone"}});
        const json record = fake.configure(json::object());
        {
            program setup({}, {});
            const gui::window window = gui::wait_for_setup_window(setup_title);
            ASSERT_TRUE(window.found()) << setup.standard_error();
            // The version query found the release: the footnote says no account is needed.
            expect_footnote(window, "No account needed to install. You sign in when you first play.");

            agree_and_install(window);
            const e2e::outcome_layout finished(ready_signed_out, false, "Open Norla");
            ASSERT_TRUE(wait_for_outcome(window, "finished", finished, true, "Norla is ready", ready_signed_out));
            expect_installed(record, false, launcher_folder());
            EXPECT_TRUE(browser.pages().empty());  // no approval, no browser
            for (const json& request : fake.requests())
                EXPECT_EQ(fake_service::header(request, "Authorization"), "") << request["target"];

            // "Open Norla" starts the installed launcher and closes the setup.
            window.click(finished.primary_middle(), finished.buttons_middle());
            EXPECT_EQ(setup.wait(20s), 0) << setup.standard_error();
        }
        std::string log;
        for (const auto& entry : fs::directory_iterator(home.norla() / "logs"))
            log += contents(entry.path());
        EXPECT_TRUE(std::regex_search(log, std::regex(R"(Started Norla Launcher \(process [0-9]+\)\.)"))) << log;

        remove_with_the_installed_tool(launcher_folder());
    }

    // A home named "zoë": Change answers "Jeux vidéo" in it (zenity stands in for the desktop's
    // chooser, as where no portal runs), the folder is accepted and shown as named, the installation
    // goes there, and the maintenance tool it leaves removes it again.
    TEST_F(road, a_folder_with_accents_in_a_home_with_accents_is_chosen_installed_into_and_removed)
    {
        fake_service fake(json{{"audience", "everyone"}});
        const json record = fake.configure(json::object());
        const e2e::accented_home accented(home);
        const fs::path folder = accented.path / "Jeux vid\xC3\xA9o";
        const fs::path asked = home.root() / "zenity-arguments";
        std::ofstream(home.root() / "bin" / "zenity")
            << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << asked.native() << "'\nprintf '%s\\n' '" << folder.native()
            << "'\n";
        fs::permissions(home.root() / "bin" / "zenity", fs::perms::owner_all);
        {
            program setup({}, {});
            const gui::window window = gui::wait_for_setup_window(setup_title);
            ASSERT_TRUE(window.found()) << setup.standard_error();
            expect_footnote(window, "No account needed to install. You sign in when you first play.");

            window.click(e2e::change_middle(), e2e::change_y);
            const auto chosen = window.wait_for("chosen", [&](const picture& p) {
                return bool(e2e::shows_line(p, e2e::path_text, false, 13.5f, folder.native(), -1, e2e::path_field));
            }, 15s);
            ASSERT_TRUE(chosen.has_value()) << "the chosen folder is not shown; " << setup.standard_error();
            // Accepted: no problem line, and the chooser opened at the nearest folder that exists.
            EXPECT_FALSE(gui::has_colour(*chosen, e2e::problem_line, gui::warning));
            fs::path start = utility::launcher_folder();
            while (!fs::exists(start))
                start = start.parent_path();
            EXPECT_NE(scratch_home::read(asked).find("--filename=" + start.native() + "/\n"), std::string::npos)
                << scratch_home::read(asked);

            agree_and_install(window);
            const e2e::outcome_layout finished(ready_signed_out, false, "Open Norla");
            ASSERT_TRUE(wait_for_outcome(window, "finished", finished, true, "Norla is ready", ready_signed_out))
                << setup.standard_error();
            expect_installed(record, false, folder);
            window.click(finished.close_middle(), finished.buttons_middle());
            EXPECT_EQ(setup.wait(20s), 0) << setup.standard_error();
        }
        remove_with_the_installed_tool(folder);
    }

    // The GTK dialog of the desktop's portal: opened with Change; its window id, or "" when it did not
    // appear. A screenshot of it is kept among the artefacts.
    std::string open_gtk_chooser(const gui::window& window, const std::string& shot)
    {
        window.click(e2e::change_middle(), e2e::change_y);
        const std::string dialog = testing_support::wait_for_window("Choose where to install Norla", 30s);
        if (!dialog.empty())
        {
            std::this_thread::sleep_for(500ms);  // drawn before it is captured
            testing_support::screenshot(dialog, (gui::artefact_folder() / (shot + ".png")).string());
        }
        return dialog;
    }

    // Keys typed into the dialog, which gets the keyboard first.
    void keys_to(const std::string& dialog, const std::string& xdotool_arguments)
    {
        testing_support::command_output("timeout 10 xdotool windowfocus --sync " + dialog + " " + xdotool_arguments);
    }

    bool gone(const std::string& dialog, std::chrono::milliseconds timeout = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (testing_support::viewable(dialog))
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    // The desktop's own chooser, as on a GNOME desktop: the real portal and its GTK dialog on this
    // display. A folder with accents in a home with accents is picked there and installed into;
    // Escape in the dialog, which the portal answers with 2, changes nothing and shows no message.
    TEST_F(road, the_desktops_gtk_chooser_picks_a_folder_with_accents_and_escape_changes_nothing)
    {
        const e2e::accented_home accented(home);
        const fs::path folder = accented.path / "Jeux vid\xC3\xA9o";
        fs::create_directories(folder);
        const e2e::desktop_portal portal(home.root() / "portal");
        if (!portal.unavailable().empty())
            GTEST_SKIP() << "the desktop's portal cannot run here: " << portal.unavailable();
        fake_service fake(json{{"audience", "everyone"}});
        const json record = fake.configure(json::object());
        program setup({}, {});
        const gui::window window = gui::wait_for_setup_window(setup_title);
        ASSERT_TRUE(window.found()) << setup.standard_error();
        expect_footnote(window, "No account needed to install. You sign in when you first play.");

        // The dialog opens on "Recent", where a typed path is not taken: Alt+Home goes to the home
        // folder first; a path typed from "/" opens the location entry, and Return is Select.
        const std::string dialog = open_gtk_chooser(window, "gtk-chooser");
        ASSERT_FALSE(dialog.empty()) << "no GTK dialog; " << portal.log();
        keys_to(dialog, "key alt+Home");
        testing_support::command_output("timeout 30 xdotool type --delay 20 '" + folder.native() + "'");
        std::this_thread::sleep_for(300ms);
        testing_support::screenshot(dialog, (gui::artefact_folder() / "gtk-chooser-typed.png").string());
        keys_to(dialog, "key Return");
        ASSERT_TRUE(gone(dialog)) << "the dialog did not take the folder";
        EXPECT_EQ(portal.wait_for_responses(1), std::vector<unsigned>{0});
        const auto chosen = window.wait_for("chosen", [&](const picture& p) {
            return bool(e2e::shows_line(p, e2e::path_text, false, 13.5f, folder.native(), -1, e2e::path_field));
        }, 15s);
        ASSERT_TRUE(chosen.has_value()) << "the chosen folder is not shown; " << setup.standard_error();
        EXPECT_FALSE(gui::has_colour(*chosen, e2e::problem_line, gui::warning));

        // Escape: the portal answers 2; the folder stays and no problem line appears.
        const std::string again = open_gtk_chooser(window, "gtk-chooser-again");
        ASSERT_FALSE(again.empty()) << "no GTK dialog the second time; " << portal.log();
        keys_to(again, "key Escape");
        ASSERT_TRUE(gone(again)) << "Escape did not close the dialog";
        EXPECT_EQ(portal.wait_for_responses(2), (std::vector<unsigned>{0, 2}));
        // The window takes clicks again once the answer is in: the terms box is ticked, and any
        // problem line would have pushed it down out of the click's way.
        bool agreed = false;
        for (int attempt = 0; attempt < 3 && !agreed; ++attempt)
        {
            window.click(e2e::terms_box_x, e2e::terms_box_y);
            agreed = window.wait_for_colour("install-agreed", e2e::install_button, gui::accent, 3s).has_value();
        }
        if (!agreed)
        {
            const auto shot = window.shot("after-escape");
            FAIL() << (shot && gui::has_colour(*shot, e2e::problem_line, gui::warning)
                           ? "Escape shows a problem line"
                           : "the install screen took no click after Escape");
        }
        std::this_thread::sleep_for(500ms);  // a problem line would have faded in by now
        const auto after_escape = window.shot("after-escape");
        ASSERT_TRUE(after_escape.has_value());
        EXPECT_TRUE(e2e::shows_line(*after_escape, e2e::path_text, false, 13.5f, folder.native(), -1, e2e::path_field));
        EXPECT_FALSE(gui::has_colour(*after_escape, e2e::problem_line, gui::warning)) << "a problem line is shown";

        window.click(e2e::install_x, e2e::install_y);
        const e2e::outcome_layout finished(ready_signed_out, false, "Open Norla");
        ASSERT_TRUE(wait_for_outcome(window, "finished", finished, true, "Norla is ready", ready_signed_out))
            << setup.standard_error();
        expect_installed(record, false, folder);
        window.click(finished.close_middle(), finished.buttons_middle());
        EXPECT_EQ(setup.wait(20s), 0) << setup.standard_error();
    }

    // The clipboard as another program on the display reads it.
    std::string clipboard_text()
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return std::string("(no clipboard: ") + SDL_GetError() + ")";
        char* text = SDL_GetClipboardText();
        std::string copy = text ? text : "";
        SDL_free(text);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return copy;
    }

    TEST_F(road, the_browser_approval_shows_a_code_to_copy_and_signs_in)
    {
        fake_service fake(json{{"audience", "token"}});
        const json record = fake.configure(json::object());
        program setup({}, {});
        const gui::window window = gui::wait_for_setup_window(setup_title);
        ASSERT_TRUE(window.found()) << setup.standard_error();
        expect_footnote(window, "Setup shows a code to type on the Norla website.");

        agree_and_install(window);
        const std::string session = session_in_opened_page(1);
        ASSERT_FALSE(session.empty());
        const json sessions = fake.sessions();
        ASSERT_EQ(sessions.size(), 1u);
        const std::string code = sessions[0]["userCode"].get<std::string>();

        // The approval row: four rows centred, the current one with the code pill and Copy.
        const float rows_top = (522 - (52 + 3 * 36 + 72.8f + 14 + 10 + 30)) * 0.5f + 44 + 72.8f;
        const auto approval = window.wait_for_colour("approval", {300, static_cast<int>(rows_top + 8), 440,
                                                                  static_cast<int>(rows_top + 26)},
                                                     gui::surface, 20s);
        ASSERT_TRUE(approval.has_value());
        std::this_thread::sleep_for(500ms);  // the block has glided into place
        window.click(480, rows_top + 17);
        EXPECT_EQ(clipboard_text(), code);
        window.shot("approval-copied");

        EXPECT_TRUE(fake.decide(session, "approved"));
        const e2e::outcome_layout finished(ready_signed_in, false, "Open Norla");
        ASSERT_TRUE(wait_for_outcome(window, "finished", finished, true, "Norla is ready", ready_signed_in));
        expect_installed(record, true, launcher_folder());
        // The second question and the download carried the approval's token.
        const json downloads = fake.requests_to(record["url"].get<std::string>());
        ASSERT_EQ(downloads.size(), 1u);
        EXPECT_EQ(fake_service::header(downloads[0], "Authorization"),
                  std::string("Bearer ") + fake_service::download_token);

        window.click(finished.close_middle(), finished.buttons_middle());
        EXPECT_EQ(setup.wait(20s), 0) << setup.standard_error();
    }

    TEST_F(road, a_declined_approval_fails_without_a_trace_and_try_again_installs)
    {
        fake_service fake(json{{"audience", "token"}});
        const json record = fake.configure(json::object());
        program setup({}, {});
        const gui::window window = gui::wait_for_setup_window(setup_title);
        ASSERT_TRUE(window.found()) << setup.standard_error();
        agree_and_install(window);

        const std::string refused = session_in_opened_page(1);
        ASSERT_FALSE(refused.empty());
        EXPECT_TRUE(fake.decide(refused, "denied"));
        const e2e::outcome_layout failed(declined, true, "Try again");
        const auto shot = wait_for_outcome(window, "failed", failed, false, "Setup didn’t finish", declined);
        ASSERT_TRUE(shot.has_value());
        EXPECT_TRUE(e2e::shows_line(*shot, failed.note_row(), false, 12.5f, "Nothing on your computer was changed.", 270));
        EXPECT_FALSE(fs::exists(launcher_folder()));
        EXPECT_FALSE(fs::exists(utility::install_record_path()));

        // "Try again" runs a new approval, which the browser grants this time.
        window.click(failed.primary_middle(), failed.buttons_middle());
        const std::string granted = session_in_opened_page(2);
        ASSERT_FALSE(granted.empty());
        EXPECT_NE(granted, refused);
        EXPECT_TRUE(fake.decide(granted, "approved"));
        const e2e::outcome_layout finished(ready_signed_in, false, "Open Norla");
        ASSERT_TRUE(wait_for_outcome(window, "finished", finished, true, "Norla is ready", ready_signed_in));
        expect_installed(record, true, launcher_folder());

        window.click(e2e::title_close_x, e2e::title_close_y);
        EXPECT_EQ(setup.wait(20s), 0) << setup.standard_error();
    }

    TEST_F(road, a_cancel_during_the_download_returns_to_the_install_screen_and_leaves_nothing)
    {
        fake_service fake(json{{"audience", "everyone"}});
        const json record = fake.configure({{"release", {{"kind", "elf"}, {"size", 1 << 20}, {"version", "1.2.3"}}}});
        // A slow download: 16 KiB every 0.2 s, about 13 s for the whole file.
        fake.configure({{"overrides",
                         {{record["url"].get<std::string>(),
                           {{"status", 200}, {"body_size", 1 << 20}, {"chunk_size", 16384}, {"delay", 0.2}}}}}});
        program setup({}, {});
        const gui::window window = gui::wait_for_setup_window(setup_title);
        ASSERT_TRUE(window.found()) << setup.standard_error();
        agree_and_install(window);

        // The busy screen with three rows; the download row shows its percent once data flows.
        const float rows_top = (522 - (34 + 2 * 36 + 72.8f + 14 + 10 + 30)) * 0.5f + 44 + 72.8f;
        const gui::box percent_cell{430, static_cast<int>(rows_top + 8), 496, static_cast<int>(rows_top + 26)};
        ASSERT_TRUE(window.wait_for("downloading", [&](const picture& p) { return gui::ink_extent(p, percent_cell).has_value(); },
                                    20s))
            << "no download percent";
        const float cancel_width = std::ceil(e2e::text_width(true, 13, "Cancel")) + 20;
        window.click(496 - cancel_width / 2, rows_top + 3 * 36 + 22 + 15);

        // Back on the install screen, with the cancel's toast and the choices as they were.
        const auto back = window.wait_for(
            "canceled",
            [](const picture& p) {
                return e2e::toast_shown(p) && gui::has_colour(p, e2e::install_button, gui::accent);
            },
            20s);
        ASSERT_TRUE(back.has_value()) << "no install screen with a toast";
        EXPECT_TRUE(e2e::shows_line(*back, e2e::toast_text, true, 14, "Canceled. Nothing was installed.", 270, gui::surface));
        EXPECT_TRUE(gui::has_colour(*back, e2e::shortcut_box, gui::accent, 10));

        for (const fs::path& path : {launcher_folder(), utility::install_record_path(), utility::app_menu_entry_path(),
                                     utility::desktop_shortcut_path(), utility::app_menu_icon_path(),
                                     home.norla() / "sessions.dat"})
            EXPECT_FALSE(fs::exists(path)) << path;
        window.click(e2e::title_close_x, e2e::title_close_y);
        EXPECT_EQ(setup.wait(20s), 0) << setup.standard_error();
    }
}
