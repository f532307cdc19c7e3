// How requests reach the DNS fallback, inside the private namespace: which names may use it, what the
// system resolver's answer must look like to be trusted, and the process-wide switch that skips the
// system resolver once the fallback has worked. Each test writes its own hosts file, so "the system
// resolver" answers exactly what the case needs.
#include "api/http/dns_fallback.h"
#include "api/http/http.h"

#include "dns/bound_file.h"
#include "http/http_fixture.h"
#include "support/net/test_server.h"

namespace
{
    namespace net = testing_support::net;
    using json = nlohmann::json;

    // Replaces /etc/hosts of this namespace while it lives.
    class hosts_file
    {
    public:
        explicit hosts_file(const std::string& lines)
            : file_("/etc/hosts", "callers-hosts", lines, "cannot mount a hosts file")
        {
        }

    private:
        dns_tests::bound_file file_;
    };

    // The first DNS-over-HTTPS row, answering every name with one address.
    json first_row_answering(const std::string& address)
    {
        const std::string body =
            json{{"Status", 0}, {"Answer", json::array({{{"type", 1}, {"data", address}}})}}.dump();
        return net::tls_listener("127.0.30.1", {{"*", {{"body", body}}}});
    }

    // A site whose certificate names the service host and the names under it that the cases use.
    json site(const std::string& address, const std::string& says)
    {
        static const bool made = (net::certs("leaf", {"callers", "--dns", "localhost,www.localhost,api.localhost,other.test"}), true);
        (void)made;
        return net::tls_listener(address, {{"*", {{"body", says}}}}, "callers");
    }

    // The names the first row was asked about, in order.
    std::vector<std::string> asked_names(const net::server& provider)
    {
        std::vector<std::string> names;
        for (const auto& request : provider.events("request"))
        {
            const std::string target = request["target"];
            const std::size_t start = target.find("?name=") + 6;
            names.push_back(target.substr(start, target.find('&', start) - start));
        }
        return names;
    }

    class fallback_callers : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            NORLA_REQUIRE_NETNS();
            reset();
        }
        void TearDown() override { reset(); }

        static void reset()
        {
            http_test::reset_retry_flags();
            http_test::forget_fallback_answers();
        }

        // One GET through a fresh session; the body, or "failed: " and the sentence.
        std::string get(const std::string& host, bool with_fallbacks = false)
        {
            api::engine_session session(cancel);
            std::string out;
            const bool ok = with_fallbacks
                                ? session.send_with_fallbacks(host.c_str(), "/", "GET", "", "", out, 443, true)
                                : session.send(host.c_str(), "/", "GET", "", "", out, 443, true);
            return ok ? out : "failed: " + session.error_text;
        }

        std::atomic<bool> cancel{false};
    };

    TEST_F(fallback_callers, private_answers_for_the_service_host_are_dropped)
    {
        // What a filtering router hands out instead of the real address.
        const hosts_file hosts("127.0.0.1 localhost\n10.0.0.7 localhost\n169.254.3.4 localhost\n::1 localhost\n");
        net::server decoy(site("127.0.0.1", "the filter's page"));
        net::server provider(first_row_answering("198.18.0.1"));
        net::server service(site("198.18.0.1", "the service"));

        EXPECT_EQ(get("localhost"), "the service");
        EXPECT_TRUE(decoy.events("accept").empty()) << "a private address of the service host is never tried";
        EXPECT_EQ(asked_names(provider), std::vector<std::string>{"localhost"});
    }

    TEST_F(fallback_callers, only_names_under_the_service_domain_use_the_fallback)
    {
        // "www.localhost" resolves to a public address; the rest do not resolve at all.
        const hosts_file hosts("198.18.0.5 www.localhost\n");
        net::server provider(first_row_answering("198.18.0.1"));
        net::server service(site("198.18.0.1", "through the fallback"));
        net::server direct(site("198.18.0.5", "through the system resolver"));

        const struct
        {
            const char* host;
            const char* expected;
        } cases[] = {
            {"www.localhost", "through the system resolver"},  // a usable answer is kept
            {"api.localhost", "through the fallback"},         // under the domain, unresolvable
            {"apilocalhost", "failed: Couldn't connect. Check your internet connection."},  // no dot: not ours
            {"localhost.other", "failed: Couldn't connect. Check your internet connection."},
        };
        for (const auto& c : cases)
            EXPECT_EQ(get(c.host), c.expected) << c.host;
        EXPECT_EQ(asked_names(provider), std::vector<std::string>{"api.localhost"});
    }

    TEST_F(fallback_callers, the_switched_on_fallback_skips_the_system_resolver_for_the_service_domain_only)
    {
        const hosts_file hosts("198.18.0.5 www.localhost\n198.18.0.6 other.test\n");
        net::server provider(first_row_answering("198.18.0.1"));
        net::server service(site("198.18.0.1", "through the fallback"));
        net::server direct(site("198.18.0.5", "through the system resolver"));
        net::server other(site("198.18.0.6", "another host"));
        api::dns_fallback_active = true;

        EXPECT_EQ(get("www.localhost"), "through the fallback");
        EXPECT_EQ(get("other.test"), "another host");
        EXPECT_TRUE(direct.events("accept").empty());
        EXPECT_EQ(asked_names(provider), std::vector<std::string>{"www.localhost"});
    }

    TEST_F(fallback_callers, a_public_answer_that_leads_nowhere_switches_the_fallback_on_for_good)
    {
        // The system resolver answers with a public address where nothing listens, so the first
        // attempt never reaches a verified connection and the retry goes through DNS over HTTPS.
        const hosts_file hosts("198.18.0.7 localhost\n");
        {
            net::server provider(first_row_answering("198.18.0.1"));
            net::server service(site("198.18.0.1", "the service"));
            EXPECT_EQ(get("localhost", true), "the service");
            EXPECT_TRUE(api::dns_fallback_active) << "the way that worked stays on";
            EXPECT_EQ(asked_names(provider), std::vector<std::string>{"localhost"});
        }
        reset();
        {
            // A retry that fails as well (no provider answers, nothing on the built-in addresses)
            // switches it off again.
            EXPECT_EQ(get("localhost", true), "failed: Couldn't connect. Check your internet connection.");
            EXPECT_FALSE(api::dns_fallback_active);
        }
    }
}
