// The folder chooser against a stand-in portal on a private session bus (a folder, the dialog's
// Cancel, Escape, an unknown answer, a dialog ended by the window), and without a portal, where zenity
// stands in: a recording stand-in zenity on PATH, or none at all. The buses start nothing the machine
// has installed, so the desktop's own portal never answers in place of the stand-in or of zenity.
#include "draw/platform/folder_chooser.h"

#include "stand_in_portal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using draw::platform::folder_answer;

namespace
{
    // Counts the callbacks of one dialog and keeps the last answer.
    struct answers
    {
        std::mutex mutex;
        std::condition_variable changed;
        int count = 0;
        folder_answer answer = folder_answer::failed;
        std::string path;

        draw::platform::folder_callback callback()
        {
            return [this](folder_answer got, const std::string& chosen) {
                std::lock_guard lock(mutex);
                ++count;
                answer = got;
                path = chosen;
                changed.notify_all();
            };
        }

        bool wait(int timeout_ms = 10000)
        {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return count > 0; });
        }

        // One whole dialog: opened at start with this callback, its answer awaited, the chooser closed.
        // False when it could not be opened or never answered.
        bool from_dialog(const std::string& start, const std::string& parent)
        {
            if (!draw::platform::open_folder_chooser(start, parent, callback()))
                return false;
            const bool answered = wait();
            draw::platform::close_folder_chooser();
            return answered;
        }
    };

    TEST(folder_chooser_portal, answers_reach_the_callback_once)
    {
        struct portal_case
        {
            screens_test::stand_in_portal::reply reply;
            std::string uri;
            folder_answer expected;
            std::string path;
        };
        const portal_case cases[] = {
            {screens_test::stand_in_portal::reply::uri, "file:///home/ada/My%20Games/Norla", folder_answer::chosen,
             "/home/ada/My Games/Norla"},
            {screens_test::stand_in_portal::reply::cancel, "", folder_answer::canceled, ""},
            // Escape, or closing GTK's dialog, is the user's cancel too.
            {screens_test::stand_in_portal::reply::ended, "", folder_answer::canceled, ""},
            {screens_test::stand_in_portal::reply::other, "", folder_answer::failed, ""},
            // A folder that is not a local file cannot be installed into.
            {screens_test::stand_in_portal::reply::uri, "https://example.invalid/x", folder_answer::failed, ""},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            screens_test::private_bus bus;
            ASSERT_FALSE(bus.address().empty());
            screens_test::stand_in_portal portal(bus.address(), cases[i].reply, cases[i].uri);
            answers got;
            ASSERT_TRUE(got.from_dialog("/home/ada/Games", "x11:4a")) << "case " << i;
            EXPECT_EQ(got.count, 1) << "case " << i;
            EXPECT_EQ(got.answer, cases[i].expected) << "case " << i;
            EXPECT_EQ(got.path, cases[i].path) << "case " << i;
            const auto seen = portal.what_was_seen();
            EXPECT_TRUE(seen.directory) << "case " << i;
            EXPECT_EQ(seen.current_folder, "/home/ada/Games") << "case " << i;
            EXPECT_EQ(seen.parent, "x11:4a") << "case " << i;
        }
    }

    TEST(folder_chooser_portal, closing_ends_a_pending_dialog_as_canceled)
    {
        screens_test::private_bus bus;
        screens_test::stand_in_portal portal(bus.address(), screens_test::stand_in_portal::reply::hold);
        answers got;
        ASSERT_TRUE(draw::platform::open_folder_chooser("/tmp", "", got.callback()));
        ASSERT_TRUE(portal.wait_for_call(10000));
        // One dialog at a time: a second open is refused without a callback.
        answers second;
        EXPECT_FALSE(draw::platform::open_folder_chooser("/tmp", "", second.callback()));
        draw::platform::close_folder_chooser();  // joins: the callback has run when this returns
        EXPECT_EQ(got.count, 1);
        EXPECT_EQ(got.answer, folder_answer::canceled);
        EXPECT_TRUE(portal.what_was_seen().closed);  // the portal was told to take its dialog down
        EXPECT_EQ(second.count, 0);
    }

    // A PATH with only a stand-in zenity (or none), restored afterwards.
    class folder_chooser_zenity : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            char pattern[] = "/tmp/norla-zenity-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            folder = pattern;
            saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
            setenv("PATH", folder.c_str(), 1);
        }
        void TearDown() override
        {
            setenv("PATH", saved_path.c_str(), 1);
            fs::remove_all(folder);
        }

        // A zenity that records its arguments one a line, prints `answer` and exits with `status`.
        void install_zenity(const std::string& answer, int status)
        {
            const fs::path script = folder / "zenity";
            std::ofstream(script) << "#!/bin/sh\n"
                                  << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (folder / "args").string()
                                  << "'\n"
                                  << "printf '%s\\n' '" << answer << "'\nexit " << status << "\n";
            fs::permissions(script, fs::perms::owner_all);
        }

        std::string recorded_arguments()
        {
            std::ifstream in(folder / "args");
            return std::string(std::istreambuf_iterator<char>(in), {});
        }

        fs::path folder;
        std::string saved_path;
    };

    TEST_F(folder_chooser_zenity, without_a_portal_zenity_asks_with_plain_arguments)
    {
        screens_test::private_bus bus;  // a bus with no portal on it
        ASSERT_FALSE(bus.address().empty());
        install_zenity("/home/ada/Games", 0);
        const std::string start = "/home/ada/$(touch " + (folder / "pwned").string() + ") and spaces";
        answers got;
        ASSERT_TRUE(got.from_dialog(start, ""));
        EXPECT_EQ(got.count, 1);
        EXPECT_EQ(got.answer, folder_answer::chosen);
        EXPECT_EQ(got.path, "/home/ada/Games");
        EXPECT_EQ(recorded_arguments(), "--file-selection\n--directory\n--title=Choose where to install Norla\n"
                                        "--filename=" + start + "/\n");
        EXPECT_FALSE(fs::exists(folder / "pwned"));  // never through a shell
    }

    TEST_F(folder_chooser_zenity, zenitys_exit_status_decides_cancel_and_failure)
    {
        struct zenity_case
        {
            int status;
            std::string answer;
            folder_answer expected;
        };
        const zenity_case cases[] = {
            {1, "", folder_answer::canceled},
            {5, "", folder_answer::canceled},
            {0, "", folder_answer::failed},  // success without a folder
            {2, "/x", folder_answer::failed},
        };
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/norla-bus", 1);  // no bus at all
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            install_zenity(cases[i].answer, cases[i].status);
            answers got;
            ASSERT_TRUE(got.from_dialog("/tmp", "")) << "case " << i;
            EXPECT_EQ(got.count, 1) << "case " << i;
            EXPECT_EQ(got.answer, cases[i].expected) << "case " << i;
        }
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    TEST_F(folder_chooser_zenity, with_neither_a_portal_nor_zenity_the_chooser_fails)
    {
        screens_test::private_bus bus;
        ASSERT_FALSE(bus.address().empty());
        answers got;
        ASSERT_TRUE(got.from_dialog("/tmp", ""));
        EXPECT_EQ(got.count, 1);
        EXPECT_EQ(got.answer, folder_answer::failed);
    }

    TEST_F(folder_chooser_zenity, closing_ends_a_waiting_zenity)
    {
        screens_test::private_bus bus;
        ASSERT_FALSE(bus.address().empty());
        const fs::path script = folder / "zenity";
        std::ofstream(script) << "#!/bin/sh\nexec sleep 30\n";
        fs::permissions(script, fs::perms::owner_all);
        setenv("PATH", (folder.string() + ":/usr/bin:/bin").c_str(), 1);  // for sleep
        answers got;
        ASSERT_TRUE(draw::platform::open_folder_chooser("/tmp", "", got.callback()));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto before = std::chrono::steady_clock::now();
        draw::platform::close_folder_chooser();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
        EXPECT_EQ(got.count, 1);
        EXPECT_EQ(got.answer, folder_answer::canceled);
    }
}
