/*
 * Checks api::fetch_crl end to end against small HTTP servers the tests start on loopback
 * addresses. A test gives the server a function from request target to reply, calls fetch_crl with
 * a URL and compares the returned body, where an empty string is the expected result of a refusal
 * or failure. The server also records what it received, so a test can check the exact request or
 * that none was sent. Timing tests bracket the call with a steady clock, and a stop descriptor
 * passed as second argument must end the call early. Tests that need port 80, test host names or a
 * fake DNS server first require the private network namespace.
 */
#include "api/http/revocation.h"

#include "dns/delayed_stop.h"
#include "dns/plain_http_server.h"
#include "dns/silent_dns.h"
#include "support/net/test_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sys/mount.h>
#include <unistd.h>
#include <thread>

namespace
{
    using dns_tests::plain_http_server;
    using dns_tests::reply;

    std::string header_of(const std::string& head, const std::string& name)
    {
        // The leading line break ties the match to the start of a line, so "Host" is not found
        // inside a longer header name.
        const std::size_t at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos)
            return "<none>";
        // The 4 covers the line break before the name and the ": " after it: for "Host" the value
        // starts 8 characters past the match.
        const std::size_t start = at + name.size() + 4;
        // If no line break follows, the count is still huge and substr stops at the end of the
        // text.
        return head.substr(start, head.find("\r\n", start) - start);
    }

    TEST(fetch_crl, sends_a_bare_get_with_the_host_as_written)
    {
        plain_http_server server([](const std::string&) { return reply(200, "list"); });
        const std::string port = std::to_string(server.port());
        EXPECT_EQ(api::fetch_crl("http://127.0.0.1:" + port), "list");
        EXPECT_EQ(api::fetch_crl("http://127.0.0.1:" + port + "/ca/root.crl?v=2"), "list");
        const auto requests = server.requests();
        // An assertion that ends the test, because the lines below index into the vector.
        ASSERT_EQ(requests.size(), 2u);
        // The whole request is compared, so an added header or a changed order fails here.
        EXPECT_EQ(requests[0], "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nUser-Agent: Norla/1.0\r\n\r\n")
            << "no path means /, and nothing but Host and User-Agent";
        EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")), "GET /ca/root.crl?v=2 HTTP/1.1");
        EXPECT_EQ(header_of(requests[1], "Host"), "127.0.0.1:" + port);
    }

    TEST(fetch_crl, refuses_urls_it_must_not_follow_without_touching_the_network)
    {
        // The server would answer with a list, so a URL followed by mistake shows up as a body as
        // well as a counted request.
        plain_http_server server([](const std::string&) { return reply(200, "list"); });
        const std::string port = std::to_string(server.port());
        // An upper-case scheme, user info, a bracketed or empty host and a missing authority are
        // all expected to be refused.
        const std::string refused[] = {
            "HTTP://127.0.0.1:" + port + "/a.crl",
            "https://127.0.0.1:" + port + "/a.crl",
            "http://user@127.0.0.1:" + port + "/a.crl",
            "http://127.0.0.1:" + port + "@127.0.0.1:" + port + "/",
            "http://[::1]:" + port + "/a.crl",
            "http://127.0.0.1]:" + port + "/a.crl",
            "http://:" + port + "/a.crl",
            "http://",
            "http:/",
            "",
            "ldap://127.0.0.1/a.crl",
        };
        for (const std::string& url : refused)
            EXPECT_EQ(api::fetch_crl(url), "") << url;
        EXPECT_EQ(server.request_count(), 0u);
    }

    TEST(fetch_crl, follows_two_redirects_to_plain_http_only)
    {
        // Captured by reference, because the port is known only once the server exists; the
        // handler reads it when a request arrives, after it has been filled in.
        std::string base;
        plain_http_server server([&base](const std::string& target) {
            if (target == "/one")
                return dns_tests::redirect(302, base + "/two");
            if (target == "/two")
                return dns_tests::redirect(301, base + "/three");
            if (target == "/three")
                return dns_tests::redirect(307, base + "/four");
            if (target == "/see-other")
                return dns_tests::redirect(303, base + "/four");
            // The target does exist here, so an empty result shows that the relative Location was
            // not followed.
            if (target == "/relative")
                return dns_tests::redirect(302, "/four");
            if (target == "/secure")
                return dns_tests::redirect(308, "https://127.0.0.1/four");
            if (target == "/nowhere")
                return reply(302, "");
            if (target == "/four")
                return reply(200, "final");
            // The body is not empty, so the expected "" can only come from the status being looked
            // at.
            return reply(404, "a body that is no list");
        });
        base = "http://127.0.0.1:" + std::to_string(server.port());
        // Starting at /two takes two hops, /three and /four; starting at /one takes three and must
        // fail.
        const struct
        {
            const char* path;
            const char* expected;
        } cases[] = {
            {"/two", "final"},       // two redirects are followed
            {"/see-other", "final"}, // 303 too
            {"/one", ""},            // a third redirect is one too many
            {"/relative", ""},
            {"/secure", ""},
            {"/nowhere", ""},        // a redirect without Location
            {"/missing", ""},        // 404 with a body
        };
        for (const auto& c : cases)
            EXPECT_EQ(api::fetch_crl(base + c.path), c.expected) << c.path;
    }

    TEST(fetch_crl, keeps_to_the_body_limit)
    {
        // Exactly the limit must still pass; the other target adds one byte and must give nothing,
        // not a shortened list.
        const std::string largest(api::crl_body_limit_bytes, 'x');
        plain_http_server server([&largest](const std::string& target) {
            if (target == "/largest")
                return reply(200, largest);
            return reply(200, largest + "x");
        });
        EXPECT_EQ(api::fetch_crl(server.url("/largest")).size(), api::crl_body_limit_bytes);
        EXPECT_EQ(api::fetch_crl(server.url("/too-large")), "");
    }

    TEST(fetch_crl, gives_up_on_a_silent_or_absent_server)
    {
        // Sends no answer and is expected to hold the connection open, so that the deadline is
        // what ends the call.
        plain_http_server silent([](const std::string&) { return dns_tests::http_reply{"", true}; });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(api::fetch_crl(silent.url("/a.crl")), "");
        const auto waited = std::chrono::steady_clock::now() - start;
        // The lower bound sits 100 ms under the deadline as slack for timing; the upper one leaves
        // room for a slow machine.
        EXPECT_GE(waited, std::chrono::milliseconds(4900)) << "the deadline is 5 seconds from the call";
        EXPECT_LT(waited, std::chrono::seconds(8));

        const dns_tests::refusing_port closed;
        EXPECT_EQ(api::fetch_crl(closed.url("/a.crl")), "");
    }

    // Port 80 and names from the hosts file need the private namespace (127.0.0.5 is crl.test).
    TEST(fetch_crl, names_the_host_alone_on_port_80)
    {
        // Comes before the server, which binds port 80.
        NORLA_REQUIRE_NETNS();
        plain_http_server server([](const std::string&) { return reply(200, "list"); }, "127.0.0.5", 80);
        for (const char* url : {"http://crl.test", "http://crl.test:80/a.crl", "http://127.0.0.5/a.crl"})
            EXPECT_EQ(api::fetch_crl(url), "list") << url;
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[0], "GET / HTTP/1.1\r\nHost: crl.test\r\nUser-Agent: Norla/1.0\r\n\r\n");
        // The port is left out of Host even when the URL spells out :80.
        EXPECT_EQ(header_of(requests[1], "Host"), "crl.test");
        EXPECT_EQ(header_of(requests[2], "Host"), "127.0.0.5");
        EXPECT_EQ(api::fetch_crl("http://nowhere.test/a.crl"), "") << "a name that does not resolve";
    }

    TEST(fetch_crl, a_name_lookup_that_hangs_ends_with_the_deadline_or_a_stop)
    {
        NORLA_REQUIRE_NETNS();
        dns_tests::silent_dns dns(30);  // far beyond the download's 5 seconds
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(api::fetch_crl("http://hanging.test/a.crl"), "");
        auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(4900));
        EXPECT_LT(waited, std::chrono::seconds(8)) << "the lookup is bounded by the 5-second deadline";

        dns_tests::delayed_stop stop(std::chrono::milliseconds(100));
        start = std::chrono::steady_clock::now();
        // A different name, so nothing remembered from the first lookup can shorten this one.
        EXPECT_EQ(api::fetch_crl("http://hanging-too.test/a.crl", stop.fd()), "");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "a stop ends the lookup";
    }

    TEST(fetch_crl, stops_when_the_session_is_told_to)
    {
        plain_http_server silent([](const std::string&) { return dns_tests::http_reply{"", true}; });
        dns_tests::delayed_stop stop(std::chrono::milliseconds(100));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(api::fetch_crl(silent.url("/a.crl"), stop.fd()), "");
        // Well short of the 5-second limit: the stop, not the deadline, ended it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        // The request had arrived, so the stop interrupted the wait for the reply and not the
        // connecting.
        EXPECT_EQ(silent.request_count(), 1u);

        // Already signalled: nothing is even sent.
        plain_http_server ready([](const std::string&) { return reply(200, "list"); });
        // Reuses the same descriptor, which must therefore stay signalled after the earlier call
        // has seen it.
        EXPECT_EQ(api::fetch_crl(ready.url("/b.crl"), stop.fd()), "");
        EXPECT_EQ(ready.request_count(), 0u);
    }
}
