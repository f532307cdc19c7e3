// Process start-up pieces: the command line, the log file.
#include "startup.h"

#include "core/child_process.h"
#include "log_hazards.h"
#include "support/scratch_home.h"
#include "utility/failure.h"
#include "utility/logger.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <regex>
#include <string>
#include <vector>

namespace
{
    enum class expected
    {
        install,
        uninstall,
        unsupported,
    };

    struct argument_case
    {
        std::vector<const char*> argv;  // program name included
        expected result;
    };

    const argument_case argument_cases[] = {
        {{"norlasetup"}, expected::install},
        {{"norlasetup", "--uninstall"}, expected::uninstall},
        {{"norlasetup", "-psn_0_12345"}, expected::install},
        {{"norlasetup", "-psn_0_1", "--uninstall"}, expected::uninstall},
        {{"norlasetup", "--uninstall", "-psn_0_1"}, expected::uninstall},
        {{"-psn_launcher", "norlasetup"}, expected::install},  // the program name is filtered too
        {{"-psn_launcher", "--uninstall"}, expected::install},  // "--uninstall" is left as the program name
        {{"norlasetup", "-psn_"}, expected::install},
        {{"norlasetup", "-psn"}, expected::unsupported},
        {{"norlasetup", "--Uninstall"}, expected::unsupported},
        {{"norlasetup", "--UNINSTALL"}, expected::unsupported},
        {{"norlasetup", "-uninstall"}, expected::unsupported},
        {{"norlasetup", "--uninstall=1"}, expected::unsupported},
        {{"norlasetup", "--uninstall "}, expected::unsupported},
        {{"norlasetup", "uninstall"}, expected::unsupported},
        {{"norlasetup", ""}, expected::unsupported},
        {{"norlasetup", "--uninstall", "--uninstall"}, expected::unsupported},
        {{"norlasetup", "--uninstall", "extra"}, expected::unsupported},
        {{"norlasetup", "--install"}, expected::unsupported},
        {{}, expected::unsupported},
    };

    TEST(startup, reads_the_mode_from_the_command_line)
    {
        for (std::size_t i = 0; i < std::size(argument_cases); ++i)
        {
            const argument_case& c = argument_cases[i];
            SCOPED_TRACE("case " + std::to_string(i));
            const int argc = static_cast<int>(c.argv.size());
            if (c.result == expected::unsupported)
            {
                try
                {
                    uninstall_mode_from(argc, c.argv.data());
                    ADD_FAILURE() << "accepted";
                }
                catch (const utility::failure& error)
                {
                    EXPECT_STREQ(error.what(), "Unsupported setup arguments.");
                }
            }
            else
                EXPECT_EQ(uninstall_mode_from(argc, c.argv.data()), c.result == expected::uninstall);
        }
    }

    TEST(startup, psn_arguments_need_more_than_the_prefix_letters)
    {
        EXPECT_TRUE(is_psn_argument("-psn_"));
        EXPECT_TRUE(is_psn_argument("-psn_0_42"));
        EXPECT_FALSE(is_psn_argument("-psn"));
        EXPECT_FALSE(is_psn_argument("-PSN_1"));
        EXPECT_FALSE(is_psn_argument("x-psn_1"));
        EXPECT_FALSE(is_psn_argument(""));
    }

    // The log file must not leak into the launcher, the browser or update-desktop-database.
    TEST(startup, opens_a_close_on_exec_log_file_named_by_the_start_time)
    {
        testing_support::scratch_home home;
        open_log_file();
        utility::logger& log = *utility::global_logger;
        ASSERT_TRUE(log.enabled);
        ASSERT_NE(log.file, nullptr);
        const int flags = fcntl(fileno(log.file), F_GETFD);
        EXPECT_TRUE(flags & FD_CLOEXEC);

        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(home.norla() / "logs"))
            names.push_back(entry.path().filename().string());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(setup-norla_output_\d{8}_\d{6}\.log)"))) << names[0];

        log.write(1, "line %d", 7);
        std::fflush(log.file);
        EXPECT_NE(home.read(home.norla() / "logs" / names[0]).find("line 7"), std::string::npos);
        std::lock_guard lock(log.mutex);
        std::fclose(log.file);
        log.file = nullptr;
        log.enabled = false;
    }

    TEST(startup, runs_without_a_log_when_the_log_folder_cannot_be_made)
    {
        testing_support::scratch_home home;
        // A file where the folder should be: neither the folder nor the log can be created.
        home.write(home.norla() / "logs", "not a folder");
        open_log_file();
        EXPECT_FALSE(utility::global_logger->enabled);
        EXPECT_EQ(utility::global_logger->file, nullptr);
    }

    // Whatever sits at the log's name or folder: the start neither waits on it nor writes through it,
    // and runs without a log.
    TEST(startup, never_blocks_on_or_writes_through_what_sits_at_the_log)
    {
        for (const auto& [what, hazard] : testing_support::log_hazards)
        {
            SCOPED_TRACE(what);
            const testing_support::log_hazard_home place(hazard);
            // In a child: a start that waited on the FIFO would never return, and the alarm says so.
            const std::string outcome = testing_support::run_in_child([] {
                alarm(20);
                open_log_file();
                utility::global_logger->write(4, "through");
                return std::string(utility::global_logger->enabled ? "logging is on" : "");
            });
            EXPECT_EQ(outcome, "");
            EXPECT_TRUE(place.untouched());
        }
    }

    // Another process of the user swapping the log folder for a link while setups start: the folder
    // is checked by name, so a log opened by its full path afterwards could be created behind the link.
    TEST(startup, never_creates_a_log_behind_a_log_folder_swapped_for_a_link_during_the_start)
    {
        testing_support::scratch_home home;
        const std::filesystem::path logs = home.norla() / "logs";
        const std::filesystem::path link = home.norla() / "logs-swapped";
        const std::filesystem::path elsewhere = home.root() / "elsewhere";
        std::filesystem::create_directories(logs);
        std::filesystem::create_directories(elsewhere);
        std::filesystem::create_directory_symlink(elsewhere, link);

        std::atomic<bool> stop = false;
        std::atomic<int> swaps = 0;
        std::thread swapper([&] {
            // Each exchange is atomic: the name always holds the folder or the link.
            while (!stop)
                if (renameat2(AT_FDCWD, logs.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0)
                    ++swaps;
        });
        int logged_starts = 0;
        utility::logger& log = *utility::global_logger;
        for (int start = 0; start < 5000; ++start)
        {
            open_log_file();
            std::lock_guard lock(log.mutex);
            if (log.file)
            {
                ++logged_starts;
                std::fclose(log.file);
            }
            log.file = nullptr;
            log.enabled = false;
        }
        stop = true;
        swapper.join();
        EXPECT_GT(swaps.load(), 100) << "the folder was hardly swapped: the starts met no race";
        EXPECT_GT(logged_starts, 0) << "no start found the folder in place";
        std::vector<std::string> behind;
        for (const auto& entry : std::filesystem::directory_iterator(elsewhere))
            behind.push_back(entry.path().filename().string());
        EXPECT_TRUE(behind.empty()) << behind.size() << " log files were created behind the link, such as "
                                    << behind.front();
    }
}
