#include "utility/launch.h"

#include "desktop_test_support.h"
#include "support/scratch_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <regex>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace desktop_testing;
using testing_support::scratch_home;

namespace
{
    // Waits (without a time limit of its own: ctest's timeout ends a hung run) for the recorder's file.
    std::map<std::string, std::string> wait_for_record(const fs::path& record)
    {
        for (int i = 0; i < 1000 && !fs::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::map<std::string, std::string> values;
        std::istringstream lines(scratch_home::read(record));
        for (std::string line; std::getline(lines, line);)
        {
            const auto equals = line.find('=');
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return values;
    }

    // A fresh install folder holding a copy of the recorder as `norla`, and where it will report.
    struct installed_recorder
    {
        scratch_home home;
        fs::path folder = home.root() / "install folder";
        fs::path launcher = folder / "norla";
        fs::path record = home.root() / "record.txt";

        installed_recorder()
        {
            fs::create_directories(folder);
            fs::copy_file(RECORDER_PATH, launcher);
            fs::permissions(launcher, fs::perms(0755));
            setenv("NORLA_RECORDER_OUT", record.c_str(), 1);
        }
    };

    // Blocks a signal in this thread while it lives, as a worker thread of the setup would.
    struct blocked_signal
    {
        sigset_t saved;
        explicit blocked_signal(int signal)
        {
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, signal);
            pthread_sigmask(SIG_BLOCK, &one, &saved);
        }
        ~blocked_signal() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
    };

    // Descriptors 0 to 2 are what the launcher inherits; under CI standard input may be closed, and a
    // descriptor opened by the test would then take its number.
    void ensure_standard_descriptors()
    {
        for (int fd = 0; fd < 3; ++fd)
        {
            if (fcntl(fd, F_GETFD) == -1)
            {
                ASSERT_EQ(open("/dev/null", O_RDWR), fd);
            }
        }
    }

    std::string started_line_for(const std::string& pid)
    {
        return "[ information ] Started Norla Launcher (process " + pid + ").\n";
    }
}

TEST(launch_launcher, starts_detached_in_its_folder_with_a_clean_slate)
{
    ensure_standard_descriptors();
    installed_recorder setup;
    log_capture log;
    const fs::path elsewhere = fs::current_path();
    // A descriptor the setup holds without close-on-exec must not reach the launcher.
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    bool started = false;
    {
        blocked_signal usr1(SIGUSR1);
        blocked_signal term(SIGTERM);
        started = utility::launch_launcher(setup.launcher);
    }
    close(leaked);
    ASSERT_TRUE(started);

    const auto record = wait_for_record(setup.record);
    EXPECT_EQ(record.at("cwd"), setup.folder.native());
    EXPECT_EQ(record.at("argc"), "1");
    EXPECT_EQ(record.at("argv0"), setup.launcher.native());
    EXPECT_EQ(record.at("fds"), "0,1,2");
    EXPECT_EQ(record.at("session_leader"), "yes");
    EXPECT_EQ(record.at("blocked"), "");
    EXPECT_EQ(fs::current_path(), elsewhere) << "the setup's own folder must not change";

    const std::string text = log.text();
    EXPECT_NE(text.find(started_line_for(record.at("pid"))), std::string::npos) << text;
}

TEST(launch_launcher, a_failed_start_returns_false_and_logs_the_reason)
{
    static const struct
    {
        const char* what;
        fs::perms mode;  // of the launcher file; none means the file is missing
        bool present;
        const char* reason;
    } cases[] = {
        {"missing file", fs::perms::none, false, "No such file or directory"},
        {"not executable", fs::perms(0644), true, "Permission denied"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        installed_recorder setup;
        if (c.present)
            fs::permissions(setup.launcher, c.mode);
        else
            fs::remove(setup.launcher);
        log_capture log;
        const auto begun = std::chrono::steady_clock::now();
        EXPECT_FALSE(utility::launch_launcher(setup.launcher));
        // A retry would sleep at least 100 ms first.
        EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(100))
            << "only a busy file is retried";
        const std::string text = log.text();
        EXPECT_NE(text.find(std::string("[ failure ] Couldn't start Norla Launcher: ") + c.reason + "\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("Started"), std::string::npos);
    }
}

TEST(launch_launcher, a_file_still_open_for_writing_starts_once_it_is_closed)
{
    installed_recorder setup;
    log_capture log;
    const int writer = open(setup.launcher.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    std::thread closer([writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
        close(writer);
    });
    const bool started = utility::launch_launcher(setup.launcher);
    closer.join();
    ASSERT_TRUE(started) << log.text();
    const auto record = wait_for_record(setup.record);
    EXPECT_EQ(record.at("argv0"), setup.launcher.native());
    EXPECT_NE(log.text().find(started_line_for(record.at("pid"))), std::string::npos);
}

TEST(launch_launcher, gives_up_on_a_file_that_stays_busy)
{
    installed_recorder setup;
    log_capture log;
    const int writer = open(setup.launcher.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const auto begun = std::chrono::steady_clock::now();
    const bool started = utility::launch_launcher(setup.launcher);
    const auto waited = std::chrono::steady_clock::now() - begun;
    close(writer);
    EXPECT_FALSE(started);
    // Twenty tries, each followed by at least 100 ms of sleep: gave up only after trying for two seconds.
    EXPECT_GE(waited, std::chrono::milliseconds(2000));
    EXPECT_NE(log.text().find("[ failure ] Couldn't start Norla Launcher: Text file busy\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(setup.record));
}

TEST(launch_launcher, the_launcher_outlives_the_end_of_the_setup_and_its_process_group)
{
    installed_recorder setup;
    setenv("NORLA_RECORDER_DELAY_MS", "500", 1);
    int started[2];
    ASSERT_EQ(pipe(started), 0);
    // A stand-in setup in a process group of its own, as a desktop or a shell starts it.
    const pid_t stand_in = fork();
    ASSERT_GE(stand_in, 0);
    if (stand_in == 0)
    {
        setpgid(0, 0);
        const char outcome = utility::launch_launcher(setup.launcher) ? 'y' : 'n';
        (void)!write(started[1], &outcome, 1);
        pause();  // until the group is ended below
        _exit(0);
    }
    close(started[1]);
    setpgid(stand_in, stand_in);
    char outcome = 0;
    ASSERT_EQ(read(started[0], &outcome, 1), 1);
    close(started[0]);
    // The whole group goes while the recorder still waits to write its record.
    ASSERT_EQ(kill(-stand_in, SIGKILL), 0);
    int status = 0;
    waitpid(stand_in, &status, 0);
    unsetenv("NORLA_RECORDER_DELAY_MS");
    ASSERT_EQ(outcome, 'y');

    const auto record = wait_for_record(setup.record);
    ASSERT_FALSE(record.empty()) << "the launcher ended with the setup's process group";
    EXPECT_EQ(record.at("session_leader"), "yes");
}
