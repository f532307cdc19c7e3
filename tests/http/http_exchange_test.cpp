// api::c_http::exchange: which addresses a request goes to. Here the service host and its www.
// name resolve to 127.0.0.1, the kind of answer a filtering resolver gives, which the exchange drops
// for names under the service domain and sends through the DNS fallback (built-in 127.0.20.1).
#include "http_fixture.h"

namespace
{
    using namespace http_test;

    class exchange_test : public network_test
    {
    protected:
        void SetUp() override
        {
            network_test::SetUp();
            if (IsSkipped())
                return;
            static const bool made = []
            {
                net::certs("leaf", {"names", "--dns", "localhost,www.localhost,nowhere.localhost,xlocalhost,multi.test,other.test"});
                return true;
            }();
            (void)made;
        }

        // A GET of other.test that is cancelled once the server has noted an event of that kind.
        outcome get_cancelled_after(const net::server& server, const std::string& kind, api::engine_session& session)
        {
            std::thread canceller(
                [&]
                {
                    server.wait_events(kind, 1);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    cancel = true;
                });
            const outcome result = get(session, "other.test");
            canceller.join();
            return result;
        }

        static nlohmann::json answering(const std::string& address, int port = 443)
        {
            return net::tls_listener(address, {{"*", {{"body", address}}}}, "names", port);
        }
    };

    TEST_F(exchange_test, private_answers_for_the_service_domain_go_through_the_fallback)
    {
        net::server server(answering("127.0.0.1"), answering("127.0.20.1"));
        const struct
        {
            const char* host;
            const char* reached;
        } cases[] = {
            {"localhost", "127.0.20.1"},          // answered with a private address: dropped
            {"www.localhost", "127.0.20.1"},      // a name under the service domain
            {"nowhere.localhost", "127.0.20.1"},  // not resolvable at all
            {"xlocalhost", "127.0.0.1"},          // merely ends with the host: an ordinary name
        };
        for (const auto& c : cases)
        {
            api::engine_session session(cancel);
            const outcome result = get(session, c.host);
            EXPECT_TRUE(result.ok) << c.host << ": " << result.error_text;
            EXPECT_EQ(result.body, c.reached) << c.host;
        }
    }

    TEST_F(exchange_test, the_fallback_flag_skips_the_system_resolver_only_for_the_service_domain)
    {
        net::server server(answering("127.0.0.1"), answering("127.0.20.1"), answering("198.18.0.1"));
        api::dns_fallback_active = true;
        api::engine_session session(cancel);
        EXPECT_EQ(get(session, "localhost").body, "127.0.20.1");
        EXPECT_EQ(get(session, "other.test").body, "198.18.0.1");
        EXPECT_EQ(get(session, "xlocalhost").body, "127.0.0.1");
    }

    TEST_F(exchange_test, an_unresolvable_ordinary_name_fails_without_the_fallback)
    {
        net::server server(answering("127.0.20.1"));
        api::engine_session session(cancel);
        const outcome result = get(session, "nowhere.test");
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error_text, "Couldn't connect. Check your internet connection.");
        EXPECT_TRUE(server.events("accept").empty());
    }

    TEST_F(exchange_test, connects_to_the_next_address_when_the_first_refuses)
    {
        // multi.test resolves to 198.18.0.9 (nothing listens) and then 198.18.0.1.
        net::server server(answering("198.18.0.1"));
        api::engine_session session(cancel);
        const outcome result = get(session, "multi.test");
        EXPECT_TRUE(result.ok) << result.error_text;
        EXPECT_EQ(result.body, "198.18.0.1");
    }

    TEST_F(exchange_test, a_cancel_during_the_revocation_check_stops_the_request)
    {
        // The certificate names a CRL whose server takes the request and never answers.
        net::certs("leaf", {"slow-crl", "--dns", "other.test", "--crl-url", "http://127.0.0.6/never.crl"});
        net::server server(net::tls_listener("198.18.0.1", {{"*", {{"body", "too late"}}}}, "slow-crl"),
                           net::plain_listener("127.0.0.6", {{"*", {{"never_answer", true}}}}));
        api::engine_session session(cancel);
        const outcome result = get_cancelled_after(server, "request", session);  // the CRL download began
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error_text, "Couldn't connect. Check your internet connection.");
        EXPECT_FALSE(session.secured);
        EXPECT_EQ(session.verify_result, 0);
        EXPECT_EQ(server.events("request").size(), 1u) << "nothing but the CRL request was sent";
    }

    TEST_F(exchange_test, a_stop_during_the_handshake_is_not_a_handshake_failure)
    {
        net::server server(nlohmann::json{{"address", "198.18.0.1"}, {"port", 443}, {"mode", "silent"}});
        api::engine_session session(cancel);
        const outcome result = get_cancelled_after(server, "accept", session);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error_text, "Couldn't connect. Check your internet connection.");
        EXPECT_FALSE(session.handshake_failed);
        EXPECT_EQ(session.tls_detail, "0.0.0.0 sent nothing");
        EXPECT_FALSE(session.secured);
    }
}
