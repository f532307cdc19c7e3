// The setup program as a whole process: its fatal reports, its exit status, one setup per user, and
// its window on the private display of tests/window/with_display.sh.
#include "program.h"

#include "log_hazards.h"

#include "startup.h"
#include "core/child_process.h"
#include "support/scratch_home.h"
#include "utility/failure.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>

namespace
{
    using testing_support::environment_changes;
    using testing_support::no_display;
    using testing_support::program;

    std::string report(const std::string& sentence) { return "Norla Setup: " + sentence; }

    // The program's own report lines; libraries add warnings of their own to standard error (the
    // Wayland client without a runtime folder, the message box helper without a display).
    std::vector<std::string> reports_in(const std::string& error)
    {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < error.size())
        {
            const std::size_t end = std::min(error.find('\n', start), error.size());
            const std::string line = error.substr(start, end - start);
            if (line.starts_with("Norla Setup: "))
                lines.push_back(line);
            start = end + 1;
        }
        return lines;
    }

    // Runs the program to its end without a display, so a fatal report's message box cannot wait for
    // a click; gives the exit status and standard error.
    std::pair<std::optional<int>, std::string> run_headless(const std::vector<std::string>& arguments)
    {
        program setup(arguments, no_display);
        const std::optional<int> status = setup.wait();
        return {status, setup.standard_error()};
    }

    const char* const window_sentence = "Setup could not open its window. Start it from your desktop session.";

    struct command_line_case
    {
        std::vector<std::string> arguments;
        const char* sentence;  // what the report says; the window sentence means the line was accepted
    };

    TEST(setup_process, reports_unsupported_arguments_and_accepts_the_supported_ones)
    {
        testing_support::scratch_home home;
        const command_line_case cases[] = {
            {{}, window_sentence},
            {{"--uninstall"}, window_sentence},
            {{"-psn_0_4711", "--uninstall"}, window_sentence},
            {{"--uninstall", "now"}, "Unsupported setup arguments."},
            {{"--Uninstall"}, "Unsupported setup arguments."},
            {{"-uninstall"}, "Unsupported setup arguments."},
            {{"--uninstall=1"}, "Unsupported setup arguments."},
            {{"-psn"}, "Unsupported setup arguments."},
        };
        for (const command_line_case& c : cases)
        {
            std::string line;
            for (const auto& a : c.arguments)
                line += " [" + a + "]";
            SCOPED_TRACE("arguments:" + line);
            const auto [status, error] = run_headless(c.arguments);
            EXPECT_EQ(status, 1);
            EXPECT_EQ(reports_in(error), std::vector{report(c.sentence)});
        }
    }

    TEST(setup_process, without_a_display_reports_the_window_sentence_and_releases_the_guard)
    {
        testing_support::scratch_home home;
        for (int run = 0; run < 2; ++run)  // the second run would hear "already open" if the name stayed held
        {
            const auto [status, error] = run_headless({});
            EXPECT_EQ(status, 1);
            EXPECT_EQ(reports_in(error), std::vector{report(window_sentence)});
        }
        // The run kept a log under the data folder.
        int logs = 0;
        for (const auto& entry : std::filesystem::directory_iterator(home.norla() / "logs"))
            logs += entry.path().filename().string().starts_with("setup-norla_output_");
        EXPECT_GE(logs, 1);
    }

    TEST(setup_process, an_invalid_installation_record_stops_both_modes)
    {
        testing_support::scratch_home home;
        const std::string records[] = {R"({"location":"relative/Norla"})", R"({"location":"/"})", "not json"};
        for (const std::string& record : records)
            for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"--uninstall"}})
            {
                SCOPED_TRACE(record + (arguments.empty() ? " install" : " uninstall"));
                home.write(home.norla() / "install.json", record);
                const auto [status, error] = run_headless(arguments);
                EXPECT_EQ(status, 1);
                EXPECT_EQ(reports_in(error), std::vector{report("Norla's saved installation folder is invalid.")});
            }
    }

    TEST(instance_guard, holds_the_name_for_one_setup_of_each_user)
    {
        auto refused = [] {
            try
            {
                instance_guard second;
                return std::string("a second guard was granted");
            }
            catch (const utility::failure& error)
            {
                return std::string(error.what());
            }
        };
        {
            instance_guard first;
            EXPECT_EQ(refused(), "Norla Setup is already open.");
            if (getuid() == 0)
            {
                // Another user's setup has a name of its own.
                const std::string other = testing_support::run_as_nobody([] {
                    instance_guard theirs;
                    return std::string();
                });
                EXPECT_EQ(other, "");
            }
        }
        instance_guard again;  // released with the first
    }

    // The name is an abstract socket, which lives in a network namespace: as root these tests run in
    // one of their own, so a setup that someone else runs on this machine cannot make them hear
    // "already open", and theirs never hears it from ours.
    TEST(instance_guard, these_tests_hold_the_name_apart_from_other_setups_on_the_machine)
    {
        if (getuid() != 0)
            GTEST_SKIP() << "without root the tests share the name with the rest of the machine";
        // Some process that started this test (ctest, a shell) is outside the namespace.
        const auto ours = std::filesystem::read_symlink("/proc/self/ns/net");
        bool apart = false;
        for (pid_t pid = getppid(); pid > 1 && !apart;)
        {
            const std::string proc = "/proc/" + std::to_string(pid);
            std::error_code unreadable;
            const auto theirs = std::filesystem::read_symlink(proc + "/ns/net", unreadable);
            if (unreadable)
                break;
            apart = theirs != ours;
            const std::string status = testing_support::command_output("grep '^PPid:' " + proc + "/status");
            pid = status.size() > 5 ? std::atoi(status.c_str() + 5) : 0;
        }
        EXPECT_TRUE(apart) << "the tests share the machine's network namespace " << ours;
    }

    TEST(setup_process, a_second_start_is_refused_while_the_first_runs)
    {
        testing_support::scratch_home home;
        program first({}, {});
        const std::string window = testing_support::wait_for_window("Norla Launcher Setup");
        ASSERT_FALSE(window.empty()) << first.standard_error();

        const auto [status, error] = run_headless({});
        EXPECT_EQ(status, 1);
        EXPECT_EQ(reports_in(error), std::vector{report("Norla Setup is already open.")});

        EXPECT_TRUE(first.running());
        EXPECT_TRUE(testing_support::viewable(window));
        first.signal(SIGTERM);  // SDL turns it into a quit request
        EXPECT_EQ(first.wait(), 0);
    }

    TEST(setup_process, shows_its_panel_and_closes_idle_with_status_zero)
    {
        testing_support::scratch_home home;
        program setup({}, {});
        const std::string window = testing_support::wait_for_window("Norla Launcher Setup");
        ASSERT_FALSE(window.empty()) << setup.standard_error();
        std::this_thread::sleep_for(std::chrono::milliseconds(800));  // past the 1/6 s fade-in
        const auto shot = testing_support::screenshot(window, (home.root() / "window.png").string());
        ASSERT_TRUE(shot.has_value());
        ASSERT_EQ(shot->width, 550);
        ASSERT_EQ(shot->height, 610);
        // Panel background inside the border, clear of every screen's content.
        EXPECT_TRUE(shot->near(15, 305, 15, 15, 20, 6)) << shot->at(15, 305);
        EXPECT_TRUE(shot->near(270, 590, 15, 15, 20, 6)) << shot->at(270, 590);
        // The margin left of the panel, where no shadow falls: the clear colour without a compositor.
        EXPECT_TRUE(shot->near(1, 305, 0, 0, 0, 6)) << shot->at(1, 305);
        // The rounded corner leaves the margin colour outside the panel's arc.
        EXPECT_TRUE(shot->near(6, 6, 0, 0, 0, 10)) << shot->at(6, 6);

        setup.signal(SIGTERM);
        EXPECT_EQ(setup.wait(std::chrono::seconds(5)), 0);
    }

    // The sign-in saver and the folder chooser load these on first use; linked, they and their own
    // dependencies would be loaded at every start of the window.
    const char* const loaded_on_first_use[] = {"libsecret-1.so", "libgio-2.0.so", "libgobject-2.0.so",
                                               "libglib-2.0.so"};

    TEST(setup_process, needs_none_of_the_libraries_it_loads_on_first_use)
    {
        const std::string dynamic = testing_support::command_output(
            std::string("readelf -d ") + testing_support::program_path() + " 2>&1");
        ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
        ASSERT_NE(dynamic.find("libSDL2"), std::string::npos) << dynamic;
        for (const char* library : loaded_on_first_use)
            EXPECT_EQ(dynamic.find(library), std::string::npos) << library << " in\n" << dynamic;
    }

    TEST(setup_process, an_idle_window_has_not_loaded_them)
    {
        testing_support::scratch_home home;
        program setup({}, {});
        ASSERT_FALSE(testing_support::wait_for_window("Norla Launcher Setup").empty()) << setup.standard_error();
        std::this_thread::sleep_for(std::chrono::milliseconds(800));  // past the first frames and the fade-in
        const std::string maps =
            testing_support::command_output("cat /proc/" + std::to_string(setup.pid()) + "/maps");
        ASSERT_NE(maps.find("libSDL2"), std::string::npos) << maps;
        for (const char* library : loaded_on_first_use)
            EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped";
        setup.signal(SIGTERM);
        EXPECT_EQ(setup.wait(std::chrono::seconds(5)), 0);
    }

    // A FIFO under the log's name used to stop the program in open before its window; a link led
    // the log elsewhere. Either way the window opens now, without a log, and nothing is written
    // through the link.
    TEST(setup_process, opens_its_window_whatever_sits_at_the_log)
    {
        for (const auto& [what, hazard] : testing_support::log_hazards)
        {
            SCOPED_TRACE(what);
            const testing_support::log_hazard_home place(hazard);
            program setup({}, {});
            const std::string window = testing_support::wait_for_window("Norla Launcher Setup");
            EXPECT_FALSE(window.empty()) << setup.standard_error();
            setup.signal(SIGTERM);
            EXPECT_EQ(setup.wait(std::chrono::seconds(10)), 0);
            EXPECT_TRUE(place.untouched());
            if (hazard == testing_support::log_hazard::fifo_at_the_file)
            {
                for (const auto& entry : std::filesystem::directory_iterator(place.logs))
                    EXPECT_TRUE(entry.is_fifo()) << entry.path() << ": the FIFOs are left as they were";
            }
        }
    }
}

namespace
{
    // Runs in a temporary working folder with core files allowed, where the kernel writes "core".
    class core_files_allowed
    {
    public:
        core_files_allowed()
        {
            getrlimit(RLIMIT_CORE, &saved_);
            const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
            setrlimit(RLIMIT_CORE, &unlimited);
            saved_folder_ = std::filesystem::current_path();
            std::filesystem::current_path(home_.root());
        }
        ~core_files_allowed()
        {
            std::filesystem::current_path(saved_folder_);
            setrlimit(RLIMIT_CORE, &saved_);
        }

        // Core files the kernel wrote into the working folder.
        int cores() const
        {
            int found = 0;
            for (const auto& entry : std::filesystem::directory_iterator(home_.root()))
                found += entry.path().filename().string().starts_with("core");
            return found;
        }

        void remove_cores() const
        {
            for (const auto& entry : std::filesystem::directory_iterator(home_.root()))
                if (entry.path().filename().string().starts_with("core"))
                    std::filesystem::remove(entry.path());
        }

    private:
        testing_support::scratch_home home_;
        rlimit saved_{};
        std::filesystem::path saved_folder_;
    };

    bool cores_are_written_by_name()
    {
        return testing_support::command_output("cat /proc/sys/kernel/core_pattern").starts_with("core");
    }

    TEST(setup_process, a_crash_writes_no_core_file)
    {
        if (!cores_are_written_by_name())
            GTEST_SKIP() << "this machine hands core files to a program (core_pattern), not to a file here";
        core_files_allowed allowed;
        {
            // The same crash of an ordinary process leaves a core, so its absence below means something.
            program other({"30"}, {}, "/bin/sleep");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            other.signal(SIGSEGV);
            other.wait();
        }
        ASSERT_EQ(allowed.cores(), 1) << "no core from an ordinary crash: the check below would prove nothing";
        allowed.remove_cores();

        // In the sanitized build the sanitizer would catch the signal and exit with its own status; the
        // crash a user meets is the signal itself.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        program setup({}, {{"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":handle_segv=0"}});
        ASSERT_FALSE(testing_support::wait_for_window("Norla Launcher Setup").empty()) << setup.standard_error();
        setup.signal(SIGSEGV);
        EXPECT_EQ(setup.wait(), 128 + SIGSEGV);
        EXPECT_EQ(allowed.cores(), 0) << "the crash wrote a core file that may hold the download token";
    }
}
