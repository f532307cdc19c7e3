// The low-level helpers every descriptor user shares: the owner closes on every way out, the write
// and read loops survive short transfers and signals, the read stops one byte past its limit, the
// sleep survives signals.
#include "utility/file_io.h"
#include "utility/sleep.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <limits>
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

// The bytes arrive in small pieces with pauses, so the reads come back short or interrupted.
TEST(read_up_to, reads_to_the_end_but_never_more_than_one_byte_past_the_limit)
{
    std::signal(SIGPIPE, SIG_IGN);  // the feed meets a closed pipe once the reader stopped early
    const std::size_t sent = 200'000;
    const struct
    {
        const char* what;
        std::size_t limit;
        std::size_t taken;
    } cases[] = {
        {"no limit", std::numeric_limits<std::size_t>::max() - 1, sent},
        {"the limit is the whole source", sent, sent},
        {"one byte over the limit", sent - 1, sent},
        {"far over the limit", 70'000, 70'001},
        {"nothing allowed", 0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        utility::unique_fd reader(pipe_ends[0]), writer(pipe_ends[1]);
        std::thread feed([&] {
            const std::string piece(1000, 'n');
            for (std::size_t at = 0; at < sent; at += piece.size())
            {
                if (!utility::write_all(writer.get(), piece.data(), piece.size()))
                    break;
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
            writer.reset();
        });
        std::string out = "kept";
        bool read = false;
        {
            const signal_storm storm;
            read = utility::read_up_to(reader.get(), out, c.limit);
        }
        reader.reset();  // a feed still writing past the limit fails at once and ends
        feed.join();
        EXPECT_TRUE(read);
        EXPECT_EQ(out.size(), 4 + c.taken) << "appended after what the string held";
        EXPECT_EQ(out.substr(0, 4), "kept");
    }
}

TEST(read_up_to, a_read_error_keeps_what_came_before_and_fails)
{
    std::string out = "kept";
    errno = 0;
    EXPECT_FALSE(utility::read_up_to(-1, out));
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(out, "kept");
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
