// The low-level helpers every descriptor user shares: the owner closes on every way out, the write
// loop survives short writes and signals, the sleep survives signals.
#include "utility/file_io.h"
#include "utility/sleep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace
{
    bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

    // SIGALRM every few milliseconds, without SA_RESTART, so blocking calls see EINTR.
    struct signal_storm
    {
        signal_storm()
        {
            struct sigaction action{};
            action.sa_handler = [](int) {};
            sigaction(SIGALRM, &action, &previous);
            const itimerval every{{0, 3000}, {0, 3000}};
            setitimer(ITIMER_REAL, &every, nullptr);
        }
        ~signal_storm()
        {
            const itimerval off{};
            setitimer(ITIMER_REAL, &off, nullptr);
            sigaction(SIGALRM, &previous, nullptr);
        }
        struct sigaction previous{};
    };
}

TEST(unique_fd, closes_on_every_way_out_unless_released)
{
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    {
        utility::unique_fd reader(pipe_ends[0]);
        utility::unique_fd moved(std::move(reader));
        EXPECT_FALSE(reader);
        EXPECT_TRUE(moved);
    }
    EXPECT_FALSE(is_open(pipe_ends[0]));

    utility::unique_fd writer(pipe_ends[1]);
    const int handed = writer.release();
    writer.reset();
    EXPECT_TRUE(is_open(handed)) << "a released descriptor belongs to its new owner";
    utility::unique_fd again(handed);
    EXPECT_TRUE(again.close());
    EXPECT_FALSE(is_open(handed));
    EXPECT_TRUE(again.close()) << "closing nothing is no error";
}

TEST(write_all, writes_everything_through_short_writes_and_signals)
{
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    utility::unique_fd reader(pipe_ends[0]), writer(pipe_ends[1]);
    // Far more than a pipe holds, read slowly: the writes come back short or interrupted.
    const std::string bytes(1 << 20, 'n');
    std::string received;
    std::thread drain([&] {
        char chunk[4096];
        for (ssize_t got; (got = read(reader.get(), chunk, sizeof chunk)) != 0;)
        {
            if (got > 0)
                received.append(chunk, static_cast<std::size_t>(got));
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    bool written = false;
    {
        const signal_storm storm;
        written = utility::write_all(writer.get(), bytes.data(), bytes.size());
    }
    writer.reset();
    drain.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(received.size(), bytes.size());
}

TEST(write_all, fails_when_the_other_end_is_gone)
{
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    utility::unique_fd writer(pipe_ends[1]);
    close(pipe_ends[0]);
    std::signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(utility::write_all(writer.get(), "x", 1));
}

TEST(sleep_fully, sleeps_the_whole_interval_through_signals)
{
    const auto interval = std::chrono::milliseconds(150);
    const auto start = std::chrono::steady_clock::now();
    {
        const signal_storm storm;
        utility::sleep_fully(interval);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, interval);
}
