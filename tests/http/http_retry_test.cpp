// api::c_http::send_with_fallbacks: the www. retry after a failed handshake, the DNS-fallback retry
// when no verified connection was reached, their order, and the process-wide flags they leave.
// The service host "localhost" maps to 198.18.0.1; its first built-in address 127.0.20.1 is where
// the DNS fallback lands once the DNS-over-HTTPS rows (nothing listens there) have failed.
#include "http_fixture.h"

namespace
{
    using namespace http_test;

    class retry_test : public network_test
    {
    protected:
        outcome get_with_fallbacks(const char* host)
        {
            api::engine_session session(cancel);
            outcome result;
            result.ok = session.send_with_fallbacks(host, "/", "GET", "", "Accept: application/json\r\n", result.body,
                                                    443, true);
            result.status = session.status;
            result.error_text = session.error_text;
            return result;
        }
    };

    nlohmann::json listener(const std::string& address, std::vector<std::string> refused,
                            const std::string& certificate = "server")
    {
        nlohmann::json l = net::tls_listener(address, {{"*", {{"body", "from " + address}}}}, certificate);
        l["refuse_sni"] = refused;
        return l;
    }

    // "<server name>@<listener>" for every handshake, failed or not, in the order they happened.
    std::vector<std::string> attempts(const net::server& server)
    {
        std::vector<std::string> seen;
        for (const auto& event : server.events())
        {
            const std::string kind = event["event"];
            if (kind == "handshake" || kind == "handshake_failed")
                seen.push_back(event["sni"].get<std::string>() + "@" + std::to_string(event["listener"].get<int>()));
        }
        return seen;
    }

    struct order_case
    {
        const char* name;
        bool www_already;  // use_www_name set before the call
        std::vector<std::string> refused_at_host;
        std::vector<std::string> refused_at_fallback;
        bool ok;
        std::vector<std::string> attempts;
        bool www_after;
        bool dns_after;
    };

    TEST_F(retry_test, tries_the_www_name_then_the_dns_fallback_and_keeps_what_worked)
    {
        const std::vector<std::string> both{"localhost", "www.localhost"};
        const order_case cases[] = {
            {"first attempt works", false, {}, {}, true, {"localhost@0"}, false, false},
            {"www. name works", false, {"localhost"}, {}, true, {"localhost@0", "www.localhost@0"}, true, false},
            {"fallback works", false, both, {}, true, {"localhost@0", "www.localhost@0", "localhost@1"}, false, true},
            {"all three fail", false, both, both, false, {"localhost@0", "www.localhost@0", "localhost@1"}, false,
             false},
            // A www. name already in use is not retried, and the fallback keeps it as server name.
            {"www. flag already set", true, both, {}, true, {"www.localhost@0", "www.localhost@1"}, true, true},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            api::use_www_name = c.www_already;
            api::dns_fallback_active = false;
            net::server server(listener("198.18.0.1", c.refused_at_host), listener("127.0.20.1", c.refused_at_fallback));
            const outcome result = get_with_fallbacks("localhost");
            EXPECT_EQ(result.ok, c.ok) << result.error_text;
            server.wait_events("", 2 * c.attempts.size());  // accept + handshake per attempt
            EXPECT_EQ(attempts(server), c.attempts);
            EXPECT_EQ(api::use_www_name.load(), c.www_after);
            EXPECT_EQ(api::dns_fallback_active.load(), c.dns_after);
            if (!c.ok)
            {
                EXPECT_TRUE(result.error_text.starts_with("Couldn't verify the secure connection (")) << result.error_text;
            }
        }
    }

    TEST_F(retry_test, the_www_retry_is_logged_with_the_host_and_what_the_server_sent)
    {
        net::server server(listener("198.18.0.1", {"localhost"}));
        log_capture log;
        ASSERT_TRUE(get_with_fallbacks("localhost").ok);
        const std::string text = log.text();
        EXPECT_NE(text.find("[ information ] localhost's secure connection failed (198.18.0.1 sent \"\\x15\\x03"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("); trying the www. name.\n"), std::string::npos) << text;
    }

    TEST_F(retry_test, a_flag_that_led_to_success_steers_every_later_session)
    {
        {
            net::server server(listener("198.18.0.1", {"localhost", "www.localhost"}), listener("127.0.20.1", {}));
            ASSERT_TRUE(get_with_fallbacks("localhost").ok);
            ASSERT_TRUE(api::dns_fallback_active.load());
        }
        // The system resolver would say 198.18.0.1, which now serves happily, but it is skipped.
        net::server server(listener("198.18.0.1", {}), listener("127.0.20.1", {}));
        const outcome result = get_with_fallbacks("localhost");
        EXPECT_TRUE(result.ok) << result.error_text;
        EXPECT_EQ(result.body, "from 127.0.20.1");
        EXPECT_EQ(attempts(server), std::vector<std::string>{"localhost@1"});
    }

    TEST_F(retry_test, other_hosts_and_failures_after_a_verified_connection_are_not_retried)
    {
        nlohmann::json dropping = net::tls_listener("198.18.0.1", {{"*", {{"body_size", 1000}, {"drop_after", 10}}}});
        dropping["refuse_sni"] = {"other.test"};
        net::server server(dropping, listener("127.0.20.1", {}));

        const outcome other = get_with_fallbacks("other.test");
        EXPECT_FALSE(other.ok);
        const outcome dropped = get_with_fallbacks("localhost");
        EXPECT_FALSE(dropped.ok);
        EXPECT_EQ(dropped.error_text, "Couldn't connect. Check your internet connection.");

        server.wait_events("", 4);
        EXPECT_EQ(attempts(server), (std::vector<std::string>{"other.test@0", "localhost@0"}));
        EXPECT_EQ(server.events("request").size(), 1u);
        EXPECT_FALSE(api::use_www_name.load());
        EXPECT_FALSE(api::dns_fallback_active.load());
    }

    TEST_F(retry_test, a_revoked_certificate_gets_one_fallback_attempt_and_no_www_retry)
    {
        const std::string crl_url = "http://127.0.0.5/test-ca.crl";
        net::certs("leaf", {"revoked", "--dns", "localhost,www.localhost", "--crl-url", crl_url});
        net::certs("revoke", {"revoked"});
        const std::string crl = (net::certs_folder() / "test-ca.crl").string();
        net::certs("crl", {crl});
        net::server server(listener("198.18.0.1", {}, "revoked"), listener("127.0.20.1", {}, "revoked"),
                           net::plain_listener("127.0.0.5", {{"/test-ca.crl", {{"body_file", crl}}}}));
        const outcome result = get_with_fallbacks("localhost");
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error_text, "The server certificate was revoked. The connection was blocked.");
        EXPECT_EQ(attempts(server), (std::vector<std::string>{"localhost@0", "localhost@1"}));
        EXPECT_TRUE(server.events("request").size() >= 2u) << "the CRL is fetched for each attempt";
        EXPECT_FALSE(api::use_www_name.load());
        EXPECT_FALSE(api::dns_fallback_active.load());
    }

    TEST_F(retry_test, a_stopped_session_makes_no_attempt_at_all)
    {
        net::server server(listener("198.18.0.1", {"localhost", "www.localhost"}), listener("127.0.20.1", {}));
        cancel = true;
        api::engine_session session(cancel);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::string out;
        EXPECT_FALSE(session.send_with_fallbacks("localhost", "/", "GET", "", "", out, 443, true));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(server.events("accept").empty());
        EXPECT_FALSE(api::dns_fallback_active.load());
    }
}
