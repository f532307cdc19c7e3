// The DNS fallback inside the private namespace, where the system resolver knows no name at all:
// requests to the service host "localhost" reach a fake service on a public-looking address only
// through the DNS-over-HTTPS rows (127.0.30.1-3) or the built-in addresses (127.0.20.1-2).
#include "api/http/dns_fallback.h"
#include "api/http/http.h"

#include "dns/address_texts.h"
#include "http/http_fixture.h"
#include "support/log_capture.h"
#include "support/net/test_server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <thread>

namespace
{
    using dns_tests::texts;
    namespace net = testing_support::net;
    using json = nlohmann::json;
    using testing_support::log_capture;

    constexpr const char first_row_line[] =
        "localhost is blocked by this network's DNS (router or ISP security); using doh-one.localhost's answer instead.";
    constexpr const char third_row_line[] =
        "localhost is blocked by this network's DNS (router or ISP security); using doh-two.localhost's answer instead.";
    constexpr const char known_addresses_line[] =
        "localhost is blocked by this network's DNS and DNS over HTTPS didn't answer; trying its known addresses.";

    std::string doh_answer(const std::vector<std::string>& addresses)
    {
        json answer = json::array();
        for (const auto& address : addresses)
            answer.push_back({{"name", "localhost."}, {"type", 1}, {"TTL", 300}, {"data", address}});
        return json{{"Status", 0}, {"Answer", answer}}.dump();
    }

    json answering(const std::vector<std::string>& addresses)
    {
        const json headers = json::array({json::array({"Content-Type", "application/dns-json"})});
        return {{"*", {{"body", doh_answer(addresses)}, {"headers", headers}}}};
    }

    // The three provider rows of the build settings.
    json row(int index, json routes, const std::string& certificate = "server")
    {
        return net::tls_listener("127.0.30." + std::to_string(index), std::move(routes), certificate);
    }

    json service(const std::string& address)
    {
        return net::tls_listener(address, {{"*", {{"body", "service reached"}}}});
    }

    // Runs the fallback on the session's own context, as the exchange does.
    std::vector<std::string> resolve(api::engine_session& session, const std::string& host)
    {
        std::vector<boost::asio::ip::address> result;
        std::exception_ptr failure;
        session.io.restart();
        boost::asio::co_spawn(session.io, session.resolve_fallback(host),
                              [&](std::exception_ptr error, std::vector<boost::asio::ip::address> addresses) {
                                  failure = error;
                                  result = std::move(addresses);
                              });
        session.io.run();
        if (failure)
            std::rethrow_exception(failure);
        return texts(result);
    }

    bool get(api::engine_session& session, std::string& out)
    {
        return session.send("localhost", "/api/ping", "GET", "", "", out, 443, true);
    }

    class dns_fallback : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            NORLA_REQUIRE_NETNS();
            http_test::forget_fallback_answers();
        }
        std::atomic<bool> cancel{false};
    };

    TEST_F(dns_fallback, the_first_row_leads_a_blocked_name_to_the_service)
    {
        log_capture log;
        net::server providers(row(1, answering({"198.18.0.1", "198.18.0.2"})), row(2, answering({"198.18.0.9"})),
                              row(3, answering({"198.18.0.9"})));
        net::server site(service("198.18.0.1"));
        api::engine_session session(cancel);
        std::string out;
        ASSERT_TRUE(get(session, out)) << session.error_text;
        EXPECT_EQ(out, "service reached");

        const auto asked = providers.events("request");
        ASSERT_EQ(asked.size(), 1u) << "the first row answered, so no other was asked";
        EXPECT_EQ(asked[0]["listener"], 0);
        EXPECT_EQ(asked[0]["sni"], "doh-one.localhost");
        EXPECT_EQ(asked[0]["target"], "/dns-query?name=localhost&type=A");
        EXPECT_EQ(asked[0]["headers"], json::parse(R"([["Host","doh-one.localhost"],["Accept","application/dns-json"],)"
                                                   R"(["User-Agent","Norla/1.0"]])"));
        const auto reached = site.events("request");
        ASSERT_EQ(reached.size(), 1u);
        EXPECT_EQ(reached[0]["sni"], "localhost") << "the service is still asked under its own name";
        EXPECT_EQ(log.count(first_row_line), 1u);
        std::lock_guard lock(api::dns_cache_mutex);
        EXPECT_EQ(texts(api::dns_cache().at("localhost").addresses), (std::vector<std::string>{"198.18.0.1", "198.18.0.2"}));
    }

    TEST_F(dns_fallback, the_third_row_answers_when_the_first_two_cannot)
    {
        const json not_listening;  // nothing on that address: the connection is refused
        const json answer_over_limit = {{"*", {{"body_size", 65537}}}};
        const json refusing = {{"*", {{"status", 503}, {"body", doh_answer({"198.18.0.9"})}}}};
        const json only_unusable = answering({"10.0.0.1", "0.0.0.0", "edge.example.", "2001:db8::1"});
        const struct
        {
            const char* what;
            json first;
            json second;
        } cases[] = {
            {"both refuse connections", not_listening, not_listening},
            {"an error status, then only private, CNAME and IPv6 data", refusing, only_unusable},
            {"a certificate for another name, then an answer over 64 KiB", row(1, answering({"198.18.0.9"}), "wrong-name"),
             answer_over_limit},
            {"a server that closes at once, then a self-signed certificate",
             json{{"address", "127.0.30.1"}, {"port", 443}, {"mode", "close"}},
             row(2, answering({"198.18.0.9"}), "self-signed")},
        };
        for (const auto& c : cases)
        {
            http_test::forget_fallback_answers();
            log_capture log;
            std::vector<json> listeners;
            const auto as_listener = [](const json& given, int index) {
                return given.is_object() && given.contains("address") ? given : row(index, given);
            };
            listeners.push_back(row(3, {{"/resolve", {{"body", doh_answer({"198.18.0.1"})}}}}));
            if (!c.first.is_null())
                listeners.push_back(as_listener(c.first, 1));
            if (!c.second.is_null())
                listeners.push_back(as_listener(c.second, 2));
            std::unique_ptr<net::server> providers;
            if (listeners.size() == 3)
                providers = std::make_unique<net::server>(listeners[0], listeners[1], listeners[2]);
            else
                providers = std::make_unique<net::server>(listeners[0]);
            net::server site(service("198.18.0.1"));
            api::engine_session session(cancel);
            std::string out;
            EXPECT_TRUE(get(session, out)) << c.what << ": " << session.error_text;
            const auto asked = providers->events("request");
            ASSERT_FALSE(asked.empty()) << c.what;
            EXPECT_EQ(asked.back()["listener"], 0) << c.what << ": the third row answered last";
            EXPECT_EQ(asked.back()["target"], "/resolve?name=localhost&type=A") << c.what;
            EXPECT_EQ(asked.back()["sni"], "doh-two.localhost") << c.what;
            EXPECT_EQ(log.count(third_row_line), 1u) << c.what;
            EXPECT_EQ(site.events("request").size(), 1u) << c.what;
        }
    }

    TEST_F(dns_fallback, the_built_in_addresses_serve_when_every_row_fails)
    {
        log_capture log;
        net::server site(service("127.0.20.1"));
        api::engine_session session(cancel);
        std::string out;
        ASSERT_TRUE(get(session, out)) << session.error_text;
        EXPECT_EQ(out, "service reached");
        EXPECT_EQ(log.count(known_addresses_line), 1u);
        EXPECT_EQ(resolve(session, "localhost"), (std::vector<std::string>{"127.0.20.1", "127.0.20.2"}));
        EXPECT_EQ(log.count(known_addresses_line), 2u) << "the built-in addresses are never cached";
        std::lock_guard lock(api::dns_cache_mutex);
        EXPECT_FALSE(api::dns_cache().contains("localhost"));
    }

    TEST_F(dns_fallback, an_answer_is_reused_for_an_hour_without_traffic)
    {
        api::engine_session session(cancel);
        {
            net::server providers(row(1, answering({"198.18.0.1"})));
            EXPECT_EQ(resolve(session, "localhost"), std::vector<std::string>{"198.18.0.1"});
        }
        log_capture log;
        {
            // No provider is running now: only the cache can answer.
            net::server site(service("198.18.0.1"));
            std::string out;
            EXPECT_TRUE(get(session, out)) << session.error_text;
            EXPECT_EQ(resolve(session, "localhost"), std::vector<std::string>{"198.18.0.1"});
        }
        EXPECT_EQ(log.text().find("blocked by this network"), std::string::npos) << "a cached answer is silent";

        // An hour later the providers are asked again; when they all fail, the built-in addresses
        // serve and the stale entry stays as it was.
        std::int64_t stale;
        {
            std::lock_guard lock(api::dns_cache_mutex);
            stale = api::dns_cache().at("localhost").stored_ms -= 3'600'000;
        }
        EXPECT_EQ(resolve(session, "localhost"), (std::vector<std::string>{"127.0.20.1", "127.0.20.2"}));
        {
            std::lock_guard lock(api::dns_cache_mutex);
            EXPECT_EQ(api::dns_cache().at("localhost").stored_ms, stale);
            EXPECT_EQ(texts(api::dns_cache().at("localhost").addresses), std::vector<std::string>{"198.18.0.1"});
        }
        net::server providers(row(1, answering({"198.18.0.2"})));
        EXPECT_EQ(resolve(session, "localhost"), std::vector<std::string>{"198.18.0.2"});
        EXPECT_EQ(providers.events("request").size(), 1u);

        // Just under the hour still counts as fresh.
        {
            std::lock_guard lock(api::dns_cache_mutex);
            api::dns_cache().at("localhost").stored_ms -= 3'599'000;
        }
        EXPECT_EQ(resolve(session, "localhost"), std::vector<std::string>{"198.18.0.2"});
        EXPECT_EQ(providers.events("request").size(), 1u);
    }

    TEST_F(dns_fallback, a_cancel_reaches_a_provider_that_never_answers)
    {
        // A silent first row would hold the request for 5 seconds a row without the stop reaching it.
        net::server providers(json{{"address", "127.0.30.1"}, {"port", 443}, {"mode", "silent"}},
                              json{{"address", "127.0.30.2"}, {"port", 443}, {"mode", "silent"}});
        api::engine_session session(cancel);
        std::thread canceller([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            cancel = true;
        });
        const auto start = std::chrono::steady_clock::now();
        std::string out;
        EXPECT_FALSE(get(session, out));
        const auto waited = std::chrono::steady_clock::now() - start;
        canceller.join();
        EXPECT_LT(waited, std::chrono::seconds(2)) << "the cancel must not wait out the rows' limits";
        EXPECT_EQ(providers.events("accept").size(), 1u) << "no later row is started after the stop";

        // Asked on a stopped session the fallback gives up before connecting anywhere.
        EXPECT_THROW(resolve(session, "localhost"), boost::system::system_error);
        EXPECT_EQ(providers.events("accept").size(), 1u);
    }
}
