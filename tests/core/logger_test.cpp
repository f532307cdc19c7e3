/*
 * Checks the logger's line format, length limit, flushing and behaviour under two threads, and the
 * lines report_exception makes from a caught exception. The fixture opens a scratch file, hands it
 * to its own logger and switches that on; tests then write and read the file back. Reading without
 * a flush shows what the logger pushed out by itself, and reading after one shows everything
 * written. The last test looks at the global logger instead, without the fixture.
 */
#include "utility/logger.h"

#include "support/scratch_home.h"

#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include <barrier>
#include <regex>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
    // A logger of its own writing into a scratch file, read back through a second descriptor, so
    // what the logger keeps in its stdio buffer is not seen until it flushes.
    class logger_test : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            path_ = home_.root() / "setup.log";
            log_.file = std::fopen(path_.c_str(), "a");
            // A failure here skips the test body but still runs TearDown, which is why that checks
            // for a null file.
            ASSERT_NE(log_.file, nullptr);
            log_.enabled = true;
        }
        void TearDown() override
        {
            if (log_.file)
                std::fclose(log_.file);
        }

        std::string on_disk() const { return testing_support::scratch_home::read(path_); }
        std::string after_flush()
        {
            std::fflush(log_.file);
            return on_disk();
        }
        // Flushes first, so buffered lines count too. The newlines are dropped, and an empty file
        // gives no lines.
        std::vector<std::string> lines()
        {
            std::vector<std::string> result;
            std::istringstream in(after_flush());
            for (std::string line; std::getline(in, line);)
                result.push_back(line);
            return result;
        }

        testing_support::scratch_home home_;
        std::filesystem::path path_;
        utility::logger log_;
    };

    // Starts with the space that opens each line. The thread id is capture group 1, so groups in a
    // pattern appended to this one count from 2.
    const std::string line_head = R"(^ \[ \d\d:\d\d:\d\d \] \[ tid:(\d+) \] )";
}

TEST_F(logger_test, each_level_gets_its_tag_and_the_line_format)
{
    struct row
    {
        unsigned int level;
        const char* tag;
    };
    // Levels from 6 up to the largest 32-bit value have no tag, yet each must still produce a
    // line.
    const row rows[] = {{0, "[ debug ]"},   {1, "[ information ]"}, {2, "[ success ]"}, {3, "[ warning ]"},
                        {4, "[ failure ]"}, {5, "[ fatal ]"},       {6, ""},            {7, ""},
                        {4294967295u, ""}};
    for (const row& r : rows)
        log_.write(r.level, "level %u says %s", r.level, "hi");
    const auto written = lines();
    ASSERT_EQ(written.size(), std::size(rows));
    // Lines come back in the order written, so line i belongs to row i. The tag's brackets are
    // escaped before it joins the pattern: "[ debug ]" becomes "\[ debug \]", as bare brackets
    // would match just one character out of a set.
    for (std::size_t i = 0; i < std::size(rows); ++i)
    {
        SCOPED_TRACE(i);
        // An empty tag leaves two spaces between the thread field and the message.
        const std::string expected = line_head + std::regex_replace(rows[i].tag, std::regex(R"([\[\]])"), R"(\$&)") +
                                     " level " + std::to_string(rows[i].level) + " says hi$";
        std::smatch match;
        ASSERT_TRUE(std::regex_match(written[i], match, std::regex(expected))) << written[i];
        EXPECT_EQ(std::stoul(match[1]), static_cast<unsigned long>(gettid()));
    }
}

TEST_F(logger_test, a_long_message_is_cut_to_4095_bytes)
{
    const std::string message(5000, 'x');
    // The 5000 bytes arrive through %s, so the limit is tested on the formatted message and not on
    // the format string.
    log_.write(1, "%s", message.c_str());
    const std::string text = after_flush();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::size_t start = text.find("[ information ] ") + std::string("[ information ] ").size();
    // The limit covers the message alone: the time, thread and tag fields come on top, and the
    // newline is still added after the cut.
    EXPECT_EQ(text.substr(start), std::string(4095, 'x') + "\n");
}

TEST_F(logger_test, only_failure_and_fatal_lines_are_flushed_at_once)
{
    log_.write(1, "quiet");
    log_.write(3, "still buffered");
    // Both lines are far shorter than a stdio buffer, so nothing reaches the file unless the
    // logger flushes.
    EXPECT_EQ(on_disk(), "");
    log_.write(4, "loud");
    const std::string text = on_disk();
    // A flush empties the whole buffer, so the failure line brings the earlier quiet lines with
    // it.
    EXPECT_NE(text.find("quiet"), std::string::npos);
    EXPECT_NE(text.find("[ failure ] loud\n"), std::string::npos);
    log_.write(1, "quiet again");
    // The flush belongs to that one call; later information lines are buffered again.
    EXPECT_EQ(on_disk().find("quiet again"), std::string::npos);
    log_.write(5, "fatal");
    EXPECT_NE(on_disk().find("[ fatal ] fatal\n"), std::string::npos);
}

TEST_F(logger_test, writes_nothing_while_disabled_or_without_a_file)
{
    log_.enabled = false;
    // Uses the failure level, which would reach the disk at once if the logger were enabled.
    log_.write(4, "dropped %d", 1);
    EXPECT_EQ(after_flush(), "");

    utility::logger no_file;
    // Enabled on purpose, so that only the missing file is left to stop the write.
    no_file.enabled = true;
    no_file.write(4, "nowhere to go");  // must simply return
    utility::logger closed;             // the state before main opens the log
    closed.write(5, "before the file is open");
    SUCCEED();
}

TEST_F(logger_test, two_threads_give_whole_lines_with_their_own_ids)
{
    constexpr int per_thread = 200;
    const std::string payload(300, 'p');
    // Holds both threads until each has noted its id, so that their writes overlap instead of one
    // finishing before the other starts.
    std::barrier start(2);
    // Sized before the threads start. Each thread fills its own element and the test reads them
    // after the joins, so no lock is needed.
    std::vector<unsigned long> ids(2);
    auto writer = [&](int which) {
        ids[which] = static_cast<unsigned long>(gettid());
        start.arrive_and_wait();
        for (int i = 0; i < per_thread; ++i)
            log_.write(1, "writer %d line %d %s", which, i, payload.c_str());
    };
    std::thread first(writer, 0), second(writer, 1);
    first.join();
    second.join();

    const auto written = lines();
    ASSERT_EQ(written.size(), 2u * per_thread);
    // Group 1 is the thread id and group 2 the writer. Requiring exactly 300 p's up to the line
    // end catches a line that was cut or mixed with another. The order of the lines is not
    // checked.
    const std::regex whole(line_head + R"(\[ information \] writer ([01]) line \d+ p{300}$)");
    std::set<unsigned long> seen;
    for (const std::string& line : written)
    {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
        const unsigned long id = std::stoul(match[1]);
        EXPECT_EQ(id, ids[std::stoi(match[2])]);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(logger_test, report_exception_writes_one_failure_line_per_kind)
{
    // Taken once and passed to every report, so the expected text names this line and not the
    // place of the throw.
    const auto here = std::source_location::current();
    const std::string site = std::string(here.function_name()) + " (" + here.file_name() + ":" +
                             std::to_string(here.line()) + "): ";
    const boost::system::system_error boost_error(boost::system::error_code(111, boost::system::system_category()));
    const std::system_error std_error(std::make_error_code(std::errc::permission_denied), "open");
    struct row
    {
        std::function<void()> raise;
        std::string expected;
    };
    // Exceptions with an error code get the category and value appended: permission_denied is 13
    // on Linux, hence [generic:13]. The thrown 42 has no message, so its line ends after the
    // location, and the substr drops the closing ": ".
    const row rows[] = {
        {[&] { throw boost_error; },
         "Exception caught in " + site + boost_error.what() + " [system:111]"},
        {[&] { throw std_error; },
         "Exception caught in " + site + std_error.what() + " [generic:13]"},
        {[] { throw std::runtime_error("Could not register Norla."); },
         "Exception caught in " + site + "Could not register Norla."},
        {[] { throw 42; }, "Unknown C++ exception caught in " + site.substr(0, site.size() - 2)},
    };
    for (const row& r : rows)
    {
        try
        {
            r.raise();
        }
        catch (...)
        {
            // The exception is not passed in; the call finds the one being handled, so it has to
            // stand inside the handler.
            utility::report_exception(log_, here);
        }
    }
    // A location without data names nothing.
    try
    {
        throw std::logic_error("bare");
    }
    catch (...)
    {
        utility::report_exception(log_, std::source_location());
    }

    const std::string text = on_disk();  // failure lines are flushed at once
    std::istringstream in(text);
    std::vector<std::string> written;
    for (std::string line; std::getline(in, line);)
        written.push_back(line);
    // One line for each row, plus one for the report without a location.
    ASSERT_EQ(written.size(), std::size(rows) + 1);
    for (std::size_t i = 0; i < std::size(rows); ++i)
    {
        SCOPED_TRACE(i);
        const std::string tail = "[ failure ] " + rows[i].expected;
        // Checked first because the sizes are unsigned: on a shorter line the subtraction below
        // would wrap around and substr would throw.
        ASSERT_GE(written[i].size(), tail.size());
        EXPECT_EQ(written[i].substr(written[i].size() - tail.size()), tail);
    }
    EXPECT_NE(written.back().find("] [ failure ] Exception caught in  (:0): bare"), std::string::npos)
        << written.back();
}

TEST_F(logger_test, report_exception_outside_a_handler_writes_nothing)
{
    // No exception has been thrown yet, so there is nothing to report.
    utility::report_exception(log_);
    try
    {
        throw std::runtime_error("handled and gone");
    }
    catch (...)
    {
    }
    // The handler above has ended and its exception is gone, so a past exception must not be
    // reported either.
    utility::report_exception(log_);
    EXPECT_EQ(after_flush(), "");
}

TEST(global_logger, exists_before_main_and_starts_disabled)
{
    ASSERT_NE(utility::global_logger, nullptr);
    // Holds as long as no earlier test in this program enables the global logger; the fixture's
    // tests use their own.
    EXPECT_FALSE(utility::global_logger->enabled);
    utility::global_logger->write(4, "no file yet");
}
