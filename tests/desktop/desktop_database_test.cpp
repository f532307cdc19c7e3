#include "utility/desktop_database.h"

#include "desktop_test_support.h"
#include "support/scratch_home.h"
#include "utility/layout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using namespace desktop_testing;
using testing_support::scratch_home;

namespace
{
    void on_signal(int) {}

    // While it lives, SIGUSR1 is caught without SA_RESTART and sent to the calling thread every 20 ms,
    // so every blocking call of that thread keeps failing with EINTR.
    class signal_storm
    {
    public:
        signal_storm() : target_(pthread_self())
        {
            struct sigaction action{};
            action.sa_handler = on_signal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = 0;
            sigaction(SIGUSR1, &action, &saved_);
            sender_ = std::thread([this] {
                while (!stop_)
                {
                    pthread_kill(target_, SIGUSR1);
                    sent_++;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
        }
        ~signal_storm()
        {
            stop_ = true;
            sender_.join();
            sigaction(SIGUSR1, &saved_, nullptr);
        }
        int sent() const { return sent_; }

    private:
        pthread_t target_;
        struct sigaction saved_{};
        std::atomic<bool> stop_{false};
        std::atomic<int> sent_{0};
        std::thread sender_;
    };
}

TEST(refresh_desktop_database, runs_the_tool_on_the_applications_folder_with_output_silenced)
{
    scratch_home home;
    database_stand_in tool(home.root());
    utility::refresh_desktop_database();
    EXPECT_EQ(scratch_home::read(tool.record()), database_stand_in::one_run_for(home.data()));
}

TEST(refresh_desktop_database, waits_for_the_tool_even_through_signals)
{
    scratch_home home;
    database_stand_in tool(home.root(), "0.4");
    int sent = 0;
    {
        signal_storm storm;
        utility::refresh_desktop_database();
        sent = storm.sent();
    }
    EXPECT_GT(sent, 2) << "the wait was never interrupted, so this run proves nothing";
    // The stand-in writes only after its sleep: a wait cut short by EINTR returns before that.
    EXPECT_TRUE(tool.ran());
}

TEST(refresh_desktop_database, a_missing_or_failing_tool_is_no_error)
{
    scratch_home home;
    database_stand_in tool(home.root());
    write_file(tool.tool(), "#!/bin/sh\nexit 3\n", fs::perms(0755));
    EXPECT_NO_THROW(utility::refresh_desktop_database());
    fs::remove(tool.tool());
    EXPECT_NO_THROW(utility::refresh_desktop_database());
}

// The tool writes mimeinfo.cache with the umask it inherits: under a user's umask 000 everyone could
// rewrite the cache and so what the app menu offers.
TEST(refresh_desktop_database, the_tool_writes_its_cache_with_umask_022_whatever_the_users)
{
    static const struct
    {
        mode_t users;
        unsigned cache_mode;
    } cases[] = {{0000, 0644}, {0002, 0644}, {0077, 0644}, {0022, 0644}};
    for (const auto& c : cases)
    {
        char octal[8];
        std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(c.users));
        SCOPED_TRACE(std::string("umask ") + octal);
        scratch_home home;
        database_stand_in tool(home.root());
        const fs::path cache = home.data() / "applications" / "mimeinfo.cache";
        fs::create_directories(cache.parent_path());
        // Creates the cache as the real tool does, with mode 0666 less the umask.
        write_file(tool.tool(), "#!/bin/sh\n: > \"$1/mimeinfo.cache\"\n", fs::perms(0755));
        const mode_t saved = umask(c.users);
        utility::refresh_desktop_database();
        const mode_t after = umask(saved);
        EXPECT_EQ(mode_of(cache), c.cache_mode) << "modes in decimal";
        EXPECT_EQ(after, c.users) << "the setup's own umask changed";
    }
}
