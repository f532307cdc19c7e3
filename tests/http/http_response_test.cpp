// Downloads into a file: a 200 body streamed to a new file with progress, every way a download can
// fail, and that no failure leaves a file that could pass for a complete one.
#include "http_fixture.h"

#include <sys/stat.h>

namespace
{
    using namespace http_test;
    namespace fs = std::filesystem;

    class download_test : public network_test
    {
    protected:
        void SetUp() override
        {
            network_test::SetUp();
            if (IsSkipped())
                return;
            folder_ = fs::path(std::getenv("HOME")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
            fs::create_directories(folder_);
        }

        struct download
        {
            bool ok = false;
            int status = 0;
            std::string error_text;
            std::string location;
            std::vector<unsigned long> totals;  // what on_bytes was told, in order
        };

        // One download through a fresh session; the download fields are emptied again afterwards.
        download fetch(const char* target, const fs::path& file, unsigned long size, long deadline_s = 60)
        {
            api::engine_session session(cancel);
            session.download_deadline_s = deadline_s;
            session.download_path = file;
            session.expected_size = size;
            download result;
            session.on_bytes = [&](unsigned long total) { result.totals.push_back(total); };
            std::string out;
            result.ok = session.send("localhost", target, "GET", "", "", out, 443, true);
            EXPECT_TRUE(out.empty());
            result.status = session.status;
            result.error_text = session.error_text;
            result.location = session.location;
            return result;
        }

        fs::path folder_;
    };

    constexpr unsigned long one_mib = 1 << 20;
    constexpr const char* base_sentence = "Couldn't connect. Check your internet connection.";

    TEST_F(download_test, streams_a_200_body_into_a_new_private_file_with_rising_totals)
    {
        net::server server(net::tls_listener("198.18.0.1", {{"/sized", {{"body_size", 3 * one_mib + 5}}},
                                                            {"/large", {{"body_size", 13 * one_mib + 7}}},
                                                            {"/chunked", {{"body_size", 200'000}, {"chunked", true}}},
                                                            {"/empty", {{"body", ""}}}}));
        const struct
        {
            const char* target;
            unsigned long size;       // expected size handed to the session
            unsigned long body_size;  // what arrives
        } cases[] = {
            {"/sized", 3 * one_mib + 5, 3 * one_mib + 5},
            {"/sized", 0, 3 * one_mib + 5},
            // Long enough that parts of the file are flushed to disk while the rest still arrives.
            {"/large", 13 * one_mib + 7, 13 * one_mib + 7},
            {"/chunked", 0, 200'000},
            {"/empty", 0, 0},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            const auto& c = cases[i];
            SCOPED_TRACE(testing::Message() << "case " << i << " " << c.target);
            const fs::path file = folder_ / ("file" + std::to_string(i));
            const download result = fetch(c.target, file, c.size);
            ASSERT_TRUE(result.ok) << result.error_text;
            EXPECT_EQ(result.status, 200);
            EXPECT_EQ(scratch_home::read(file), pattern_bytes(c.body_size));
            struct stat info{};
            ASSERT_EQ(lstat(file.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0600u);
            unsigned long previous = 0;
            for (unsigned long total : result.totals)
            {
                EXPECT_GE(total, previous);
                EXPECT_LE(total - previous, 65'536u);
                previous = total;
            }
            EXPECT_EQ(previous, c.body_size);
        }
    }

    // The process's count of write() calls so far (every thread's), from /proc/self/io.
    unsigned long write_calls()
    {
        std::ifstream io("/proc/self/io");
        std::string name;
        unsigned long value = 0;
        while (io >> name >> value)
            if (name == "syscw:")
                return value;
        return 0;
    }

    // A TLS record carries 16 KiB at most; writing each one as it comes would take four times the
    // write() calls of whole 64 KiB blocks. The bound leaves room for the request, the log and the
    // test's own output.
    TEST_F(download_test, the_file_is_written_in_whole_blocks_not_one_write_per_record)
    {
        if (write_calls() == 0)
            GTEST_SKIP() << "this kernel keeps no I/O accounting in /proc/self/io";
        constexpr unsigned long size = 8 * one_mib + 3;
        net::server server(net::tls_listener("198.18.0.1", {{"*", {{"body_size", size}}}}));
        const fs::path file = folder_ / "blocks";
        const unsigned long before = write_calls();
        const download result = fetch("/", file, size);
        const unsigned long calls = write_calls() - before;
        ASSERT_TRUE(result.ok) << result.error_text;
        EXPECT_EQ(scratch_home::read(file), pattern_bytes(size));
        EXPECT_LT(calls, size / 65'536 + 40) << "16 KiB records would take over " << size / 16'384;
    }

    TEST_F(download_test, a_redirect_or_error_status_creates_no_file)
    {
        net::server server(net::tls_listener(
            "198.18.0.1", {{"/moved", {{"status", 302}, {"headers", {{"Location", "https://localhost/elsewhere"}}},
                                       {"body", "moved"}}},
                           {"/missing", {{"status", 404}, {"body", "not here"}}}}));
        const fs::path file = folder_ / "never";
        const download moved = fetch("/moved", file, 5);
        EXPECT_TRUE(moved.ok);
        EXPECT_EQ(moved.status, 302);
        EXPECT_EQ(moved.location, "https://localhost/elsewhere");
        const download missing = fetch("/missing", file, 0);
        EXPECT_TRUE(missing.ok);
        EXPECT_EQ(missing.status, 404);
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    }

    TEST_F(download_test, failures_leave_no_file_that_passes_for_complete)
    {
        net::server server(net::tls_listener(
            "198.18.0.1",
            {{"/ok", {{"body_size", 100'000}}},
             {"/chunked", {{"body_size", 100'000}, {"chunked", true}}},
             {"/short-length", {{"body_size", 100'000}, {"content_length", 99'999}}},
             {"/dropped", {{"body_size", 100'000}, {"drop_after", 70'000}}},
             {"/dropped-chunked", {{"body_size", 100'000}, {"chunked", true}, {"drop_after", 70'000}}},
             {"/dropped-late", {{"body_size", 13 * one_mib}, {"drop_after", 11 * one_mib}}},
             {"/over-limit", {{"body_size", 67'108'865}, {"chunked", true}}},
             {"/over-declared", {{"body_size", 67'108'865}}}}));
        const struct
        {
            const char* target;
            unsigned long size;
            const char* error_text;
            const char* logged;        // the download's own sentence, which only the log gets
            bool file_made;
        } cases[] = {
            {"/chunked", 100'000, base_sentence, "The download length does not match the published release.", false},
            {"/short-length", 100'000, base_sentence, "The download length does not match the published release.",
             false},
            {"/dropped", 100'000, base_sentence, nullptr, true},
            {"/dropped", 0, base_sentence, nullptr, true},
            {"/dropped-chunked", 0, base_sentence, nullptr, true},
            // Dropped after parts of the file were already being flushed to disk.
            {"/dropped-late", 13 * one_mib, base_sentence, nullptr, true},
            {"/over-limit", 0, "The service response was too large.", nullptr, true},
            {"/over-declared", 0, "The service response was too large.", nullptr, false},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            const auto& c = cases[i];
            SCOPED_TRACE(testing::Message() << "case " << i << " " << c.target);
            log_capture log;
            const fs::path file = folder_ / ("file" + std::to_string(i));
            const download result = fetch(c.target, file, c.size);
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.error_text, c.error_text);
            if (c.logged)
            {
                EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
            }
            EXPECT_EQ(fs::exists(file), c.file_made);
            // What is there is shorter than what was sent (or the limit): the caller must remove it.
            if (c.file_made)
            {
                EXPECT_LE(fs::file_size(file), 67'108'864u);
            }
            if (c.file_made && std::string(c.target).starts_with("/dropped"))
            {
                const unsigned long full = std::string(c.target) == "/dropped-late" ? 13 * one_mib : 100'000;
                EXPECT_LT(fs::file_size(file), full);
            }
        }
    }

    TEST_F(download_test, an_existing_file_or_link_at_the_path_is_never_written)
    {
        net::server server(net::tls_listener("198.18.0.1", {{"*", {{"body", "fresh bytes"}}}}));
        const fs::path existing = folder_ / "existing";
        std::ofstream(existing) << "earlier content";
        const fs::path target = folder_ / "target";
        std::ofstream(target) << "link target";
        const fs::path link = folder_ / "link";
        fs::create_symlink(target, link);
        for (const fs::path& file : {existing, link})
        {
            log_capture log;
            const download result = fetch("/", file, 0);
            EXPECT_FALSE(result.ok);
            // The folder's fault, not the network's: the user reads what went wrong.
            EXPECT_EQ(result.error_text, "Could not create the download file.");
            EXPECT_NE(log.text().find("Could not create the download file."), std::string::npos);
        }
        EXPECT_EQ(scratch_home::read(existing), "earlier content");
        EXPECT_EQ(scratch_home::read(target), "link target");
    }

    TEST_F(download_test, a_stalled_download_times_out)
    {
        net::server server(net::tls_listener(
            "198.18.0.1", {{"*", {{"body_size", 4096}, {"chunk_size", 1024}, {"delay", 30}}}}));
        const download result = fetch("/", folder_ / "stalled", 4096, 1);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error_text, "The connection timed out. Please try again.");
        ASSERT_FALSE(result.totals.empty());
        EXPECT_EQ(result.totals.back(), 1024u);
    }

    // The deadline moves forward while data flows: re-armed once more than five seconds passed since
    // it was last armed. Here the first deadline is 6 s and the body takes about 7.5 s.
    TEST_F(download_test, a_download_that_keeps_delivering_outlives_its_first_deadline)
    {
        net::server server(net::tls_listener(
            "198.18.0.1", {{"*", {{"body_size", 16 * 1024}, {"chunk_size", 1024}, {"delay", 0.5}}}}));
        const download result = fetch("/", folder_ / "trickle", 16 * 1024, 6);
        EXPECT_TRUE(result.ok) << result.error_text;
        EXPECT_EQ(scratch_home::read(folder_ / "trickle"), pattern_bytes(16 * 1024));
    }
}
