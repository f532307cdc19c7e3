// The install road through the real window on a private display, driven with real pointer input
// (xdotool) against the loopback fake service: a release offered at once, the browser approval (the
// test plays the browser through the fake) with its code copied for pasting, a cancel during the
// download, and the uninstall that follows. Screenshots of each screen are kept as artefacts; a few
// pixels are checked with a tolerance.
#include "api/fake_service.h"
#include "draw/window.h"
#include "support/scratch_home.h"
#include "utility/layout.h"
#include "window/program.h"
#include "x_clipboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

// Xlib's two calls, declared here: its header's macros (None, Bool, Status) clash with GoogleTest's.
extern "C"
{
    struct _XDisplay;
    _XDisplay* XOpenDisplay(const char* name);
    int XCloseDisplay(_XDisplay* display);
}

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::fake_service;
using testing_support::picture;

namespace
{
    // Screenshots go to the build folder, where CI keeps them.
    fs::path artefact(const std::string& name)
    {
        const fs::path folder = fs::path(NORLA_BINARY_DIR) / "artefacts" / "screens";
        fs::create_directories(folder);
        return folder / name;
    }

    // Xvfb resets when its last client leaves, and a connection made while it resets can wait for
    // ever; each window here closes SDL's connection before the next opens, so this one stays.
    class display_held : public ::testing::Environment
    {
    public:
        void SetUp() override { display = XOpenDisplay(nullptr); }
        void TearDown() override
        {
            if (display)
                XCloseDisplay(display);
        }
        _XDisplay* display = nullptr;
    };
    const auto* const held = ::testing::AddGlobalTestEnvironment(new display_held);

    const char* setup_title = "Norla Launcher Setup";
    const char* uninstall_title = "Uninstall Norla Launcher";

    // Drives the window from a thread of its own while the main thread runs the window's loop.
    class road : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A browser that only notes the page it was asked to open.
            bin = home.root() / "bin";
            fs::create_directories(bin);
            std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (home.root() / "opened").string()
                                            << "'\nexit 0\n";
            fs::permissions(bin / "xdg-open", fs::perms::owner_all);
            saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
            setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
        }
        void TearDown() override { setenv("PATH", saved_path.c_str(), 1); }

        // Opens a window in the mode and runs it on this thread while `drive` acts on its X window.
        int run_window(bool uninstall, const std::function<void(const std::string& id)>& drive)
        {
            draw::c_window window;
            window.open(uninstall);
            if (!uninstall)
                window.ask();
            std::atomic<bool> driven = false;
            std::thread driver([&] {
                const std::string id = testing_support::wait_for_window(uninstall ? uninstall_title : setup_title);
                if (!id.empty())
                {
                    std::this_thread::sleep_for(700ms);  // the fade-in and the screen's slide are over
                    drive(id);
                    driven = true;
                }
                // Whatever happened, the window must end so the test can report it.
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                // A job still running only takes a cancel from the first; a later one closes.
                for (int i = 0; i < 600 && window_open.load(); ++i)
                {
                    SDL_PushEvent(&quit);
                    std::this_thread::sleep_for(100ms);
                }
            });
            window_open = true;
            const int status = window.run();
            window_open = false;
            driver.join();
            EXPECT_TRUE(driven.load());
            return status;
        }

        // A press with real input at panel coordinates, as a user's pointer would make it: a move,
        // then a click. Input injected through XTEST leaves SDL's global pointer state behind on X11,
        // so this also shows the window judging the press where the pointer really is.
        static void click(const std::string& id, float x, float y)
        {
            const std::string where = std::to_string(static_cast<int>(5 + x)) + " " + std::to_string(static_cast<int>(5 + y));
            testing_support::command_output("xdotool mousemove --window " + id + " " + where);
            std::this_thread::sleep_for(150ms);
            testing_support::command_output("xdotool click 1");
            std::this_thread::sleep_for(250ms);
        }

        static std::optional<picture> shot(const std::string& id, const std::string& name)
        {
            return testing_support::screenshot(id, artefact(name).string());
        }

        // Waits until a screenshot shows a pixel near the colour inside the panel box; the picture.
        static std::optional<picture> wait_for_colour(const std::string& id, const std::string& name, int x0, int y0,
                                                      int x1, int y1, int r, int g, int b,
                                                      std::chrono::seconds timeout = 60s)
        {
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            std::optional<picture> last;
            while (std::chrono::steady_clock::now() < deadline)
            {
                last = shot(id, name);
                if (last && has_colour(*last, x0, y0, x1, y1, r, g, b))
                    return last;
                std::this_thread::sleep_for(200ms);
            }
            ADD_FAILURE() << "no " << r << "," << g << "," << b << " in " << name;
            return std::nullopt;
        }

        static bool has_colour(const picture& p, int x0, int y0, int x1, int y1, int r, int g, int b)
        {
            for (int y = 5 + y0; y <= 5 + y1 && y < p.height; ++y)
                for (int x = 5 + x0; x <= 5 + x1 && x < p.width; ++x)
                    if (p.near(x, y, r, g, b, 24))
                        return true;
            return false;
        }

        // Panel points of the install screen with no problem line showing.
        static constexpr float terms_toggle_x = 45, terms_toggle_y = 379.5f;
        static constexpr float install_x = 270, install_y = 509;
        static constexpr float close_x = 516, close_y = 22;  // the title bar's close button

        fs::path launcher_folder() const { return home.data() / "Norla" / "launcher"; }

        // The finished screen: the green check of its icon above the title.
        static void wait_for_finished_screen(const std::string& id, const std::string& name,
                                             std::chrono::seconds timeout)
        {
            wait_for_colour(id, name, 230, 150, 310, 260, 0x57, 0xd9, 0x8f, timeout);
        }

        void install_and_finish(const std::string& id, const char* finished_name)
        {
            click(id, terms_toggle_x, terms_toggle_y);
            click(id, install_x, install_y);
            wait_for_finished_screen(id, finished_name, 90s);
        }

        testing_support::scratch_home home;
        fs::path bin;
        std::string saved_path;
        std::atomic<bool> window_open = false;
    };

    TEST_F(road, a_release_offered_at_once_installs_and_then_uninstalls)
    {
        fake_service fake(nlohmann::json{{"audience", "everyone"}});
        const int status = run_window(false, [&](const std::string& id) {
            const auto install = shot(id, "install.png");
            ASSERT_TRUE(install.has_value());
            // The desktop-shortcut box, ticked: the accent fill beside its label.
            EXPECT_TRUE(has_colour(*install, 37, 331, 53, 347, 0xff, 0x5f, 0xa8)) << install->at(45, 345);
            // The panel's background under the header.
            EXPECT_TRUE(install->near(5 + 300, 5 + 120, 15, 15, 20, 10)) << install->at(305, 125);
            install_and_finish(id, "finished.png");
            click(id, close_x, close_y);
        });
        EXPECT_EQ(status, 0);
        for (const char* name : {"norla", "norlasetup", "THIRD_PARTY_NOTICES.txt"})
            EXPECT_TRUE(fs::is_regular_file(launcher_folder() / name)) << name;
        EXPECT_TRUE(fs::exists(utility::install_record_path()));
        EXPECT_TRUE(fs::exists(utility::app_menu_entry_path()));
        EXPECT_TRUE(fs::exists(home.norla() / "terms.json"));
        EXPECT_FALSE(fs::exists(home.root() / "opened"));  // no approval, no browser

        const int removed = run_window(true, [&](const std::string& id) {
            ASSERT_TRUE(shot(id, "uninstall.png").has_value());
            click(id, 484, 550);  // "Uninstall", right-aligned at 504
            wait_for_finished_screen(id, "removed.png", 60s);
            click(id, close_x, close_y);
        });
        EXPECT_EQ(removed, 0);
        EXPECT_FALSE(fs::exists(launcher_folder() / "norla"));
        EXPECT_FALSE(fs::exists(utility::app_menu_entry_path()));
    }

    TEST_F(road, the_browser_approval_shows_its_code_and_then_installs)
    {
        fake_service fake(nlohmann::json{{"audience", "token"}});
        const int status = run_window(false, [&](const std::string& id) {
            click(id, terms_toggle_x, terms_toggle_y);
            click(id, install_x, install_y);
            // The browser's part: wait for the session, look at the screen, approve.
            std::string session;
            for (int i = 0; i < 300 && session.empty(); ++i)
            {
                const nlohmann::json sessions = fake.sessions();
                if (!sessions.empty())
                    session = sessions[0]["id"].get<std::string>();
                else
                    std::this_thread::sleep_for(100ms);
            }
            ASSERT_FALSE(session.empty());
            // The code pill beside the Copy button on the approval row.
            const auto busy = wait_for_colour(id, "approval.png", 300, 150, 490, 300, 0x24, 0x24, 0x2e, 20s);
            ASSERT_TRUE(busy.has_value());
            // Copy hands the eight characters of the code, without the space between its halves,
            // to whatever pastes next.
            const std::string code = fake.sessions()[0]["userCode"].get<std::string>();
            click(id, 484, 251);  // "Copy", right-aligned at 496 on the first of four rows (its top 234.4)
            EXPECT_EQ(testing_support::read_clipboard(5s), std::optional<std::string>(code));
            EXPECT_TRUE(fake.decide(session, "approved"));
            wait_for_finished_screen(id, "approved_finished.png", 90s);
            click(id, close_x, close_y);
        });
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(fs::is_regular_file(launcher_folder() / "norla"));
        std::ifstream opened(home.root() / "opened");
        std::string page;
        std::getline(opened, page);
        EXPECT_NE(page.find("/account?launcher="), std::string::npos) << page;
    }

    TEST_F(road, a_cancel_during_the_download_returns_with_the_toast_and_leaves_nothing)
    {
        fake_service fake(nlohmann::json{{"audience", "everyone"}});
        const nlohmann::json record = fake.configure({{"release", {{"kind", "elf"}, {"size", 1 << 20}, {"version", "1.2.3"}}}});
        // A slow download: 16 KiB every 0.2 s.
        fake.configure({{"overrides",
                         {{record["url"].get<std::string>(),
                           {{"status", 200}, {"body_size", 1 << 20}, {"chunk_size", 16384}, {"delay", 0.2}}}}}});
        const int status = run_window(false, [&](const std::string& id) {
            click(id, terms_toggle_x, terms_toggle_y);
            click(id, install_x, install_y);
            // The download has begun: its row is current and the bar moves.
            bool downloading = false;
            for (int i = 0; i < 300 && !downloading; ++i)
            {
                for (const nlohmann::json& request : fake.requests())
                    downloading |= request["target"] == record["url"];
                std::this_thread::sleep_for(100ms);
            }
            ASSERT_TRUE(downloading);
            std::this_thread::sleep_for(500ms);
            ASSERT_TRUE(shot(id, "busy.png").has_value());
            click(id, 482, 406);  // "Cancel", right-aligned at 496 below three rows
            // Back on the install screen with the toast card at the bottom.
            wait_for_colour(id, "canceled.png", 30, 548, 510, 575, 0x24, 0x24, 0x2e, 30s);
            click(id, close_x, close_y);
        });
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(fs::exists(launcher_folder()));  // the driver removes the folder it made
        EXPECT_FALSE(fs::exists(utility::install_record_path()));
    }
}
