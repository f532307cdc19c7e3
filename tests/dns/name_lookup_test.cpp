// The system name lookup of a request against a DNS server that takes queries and never answers: a
// cancel, the session's end and the request's deadline each end the request at once, with the
// sentence the user is owed, instead of waiting the 20 seconds the C library would.
#include "api/http/http.h"

#include "api/failure_text.h"
#include "dns/silent_dns.h"
#include "http/http_fixture.h"
#include "support/net/test_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace
{
    using namespace std::chrono_literals;
    using clock = std::chrono::steady_clock;
    using testing_support::failure_text;

    // Generous: the point is that nothing waits for the resolver's 20 seconds, not speed.
    constexpr auto promptly = 5s;
    constexpr char stopped_sentence[] = "Installation canceled or timed out. You can try again.";

    class name_lookup : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            NORLA_REQUIRE_NETNS();
            http_test::reset_retry_flags();
        }
    };

    struct stop_case
    {
        const char* what;
        bool cancel;                                // the user's Cancel (or a closing window) while it looks up
        std::chrono::steady_clock::duration life;   // the session's own limit
    };

    TEST_F(name_lookup, a_cancel_or_the_end_of_the_session_ends_the_request_at_once)
    {
        const stop_case cases[] = {
            {"cancel during the lookup", true, utility::transport::lifetime},
            {"the session's time runs out during the lookup", false, 2s},
        };
        dns_tests::silent_dns dns(20);
        for (const stop_case& c : cases)
        {
            SCOPED_TRACE(c.what);
            std::atomic<bool> cancel{false};
            api::engine_session session(cancel, c.life);
            std::thread canceller([&] {
                // The request is in its lookup once the DNS server hears from it.
                if (dns.wait_for_query(10s) && c.cancel)
                    cancel = true;
            });
            const auto start = clock::now();
            const std::string sentence = failure_text([&] { session.request_json(L"/api/client/launcher", nullptr); });
            const auto took = clock::now() - start;
            canceller.join();
            EXPECT_EQ(sentence, stopped_sentence);
            EXPECT_LT(took, 2s + promptly) << "a stop waits for no DNS server";
        }
    }

    TEST_F(name_lookup, the_request_deadline_ends_the_lookup_with_the_time_out_sentence)
    {
        dns_tests::silent_dns dns(20);
        std::atomic<bool> cancel{false};
        api::engine_session session(cancel);
        session.request_deadline_s = 1;
        std::string body;
        const auto start = clock::now();
        EXPECT_FALSE(session.send("localhost", "/api/client/launcher", "GET", "", "", body, 443, true));
        const auto took = clock::now() - start;
        EXPECT_EQ(session.error_text, "The connection timed out. Please try again.");
        EXPECT_LT(took, 1s + promptly);
        EXPECT_TRUE(dns.wait_for_query(0ms)) << "the lookup did ask the DNS server";
    }

    // The window's destructor cancels and then destroys the session, whose lookup is still waiting:
    // that must not wait for it either, and the abandoned lookup, answered later by the resolver's
    // own time-out, must find nothing it would touch gone.
    TEST_F(name_lookup, a_session_destroyed_during_its_lookup_goes_at_once_and_its_lookup_ends_harmlessly)
    {
        dns_tests::silent_dns dns(6);  // longer than `promptly`, short enough to see the lookups end
        for (int round = 0; round < 3; ++round)
        {
            std::atomic<bool> cancel{false};
            std::optional<api::engine_session> session(std::in_place, cancel);
            std::thread closer([&] {
                if (dns.wait_for_query(10s))
                    cancel = true;
            });
            std::string body;
            EXPECT_FALSE(session->send("other.test", "/", "GET", "", "", body, 443, true));
            const auto start = clock::now();
            session.reset();
            closer.join();
            EXPECT_LT(clock::now() - start, promptly);
        }
        // The three lookups left behind now end with the resolver's time-out; a new session's own
        // lookups meanwhile run as usual.
        std::atomic<bool> cancel{false};
        api::engine_session session(cancel);
        const auto until = clock::now() + 7s;
        while (clock::now() < until)
        {
            std::string body;
            EXPECT_FALSE(session.send("other.test", "/", "GET", "", "", body, 443, true));
            EXPECT_EQ(session.error_text, "Couldn't connect. Check your internet connection.");
        }
    }
}
