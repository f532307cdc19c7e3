// The revocation check as every HTTPS request meets it, inside the private namespace: a test CA
// whose server certificates name an http:// distribution point on a loopback CRL server
// (127.0.0.5:80). Each case has a server name and a CRL of its own, because both the log line and
// the memory cache are kept per name and per URL for the whole process.
#include "api/http/http.h"
#include "api/http/revocation.h"

#include "support/engine_session.h"
#include "support/log_capture.h"
#include "support/net/test_server.h"
#include "support/scratch_home.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace
{
    namespace net = testing_support::net;
    using json = nlohmann::json;
    using testing_support::log_capture;

    constexpr const char crl_host[] = "http://127.0.0.5";

    std::string crl_url(const std::string& name) { return crl_host + ("/" + name + ".crl"); }

    // A server certificate for <name>.test naming `url` as its distribution point.
    std::string leaf(const std::string& name, const std::string& url)
    {
        // The short name labels the certificate for later commands such as "revoke", while the
        // name that clients ask for gets ".test" added.
        net::certs("leaf", {name, "--dns", name + ".test", "--crl-url", url});
        return name;
    }

    // Makes the list at the moment of the call, so a certificate has to be revoked before this
    // runs to appear in it. The path is returned so that the call can stand inside a route.
    std::string crl_file(const std::string& name, const std::vector<std::string>& options = {})
    {
        const std::string path = net::cert(name + ".crl");
        std::vector<std::string> arguments{path};
        arguments.insert(arguments.end(), options.begin(), options.end());
        net::certs("crl", arguments);
        return path;
    }

    using testing_support::scratch_home;

    // Each name of the hosts file given to the namespace has an address of its own.
    json site(const std::string& name, const std::string& address)
    {
        // The tests call leaf() with the same name before they start this listener.
        return net::tls_listener(address, {{"*", {{"body", "hello from " + name}}}}, name);
    }

    class revocation_net : public ::testing::Test
    {
    protected:
        void SetUp() override { NORLA_REQUIRE_NETNS(); }

        // One request to https://<name>.test/; true when it was answered.
        bool ask(const std::string& name)
        {
            // Each call has a session of its own, so its error text and verify result are copied
            // out before it goes. They describe the latest request only.
            api::engine_session session(cancel);
            std::string out;
            const bool answered = session.send((name + ".test").c_str(), "/", "GET", "", "", out, 443, true);
            error_text = session.error_text;
            verify_result = session.verify_result;
            return answered;
        }

        std::size_t downloads(const net::server& crl_server, const std::string& name) const
        {
            // Targets are compared whole, so one CRL server can serve many names and still give a
            // count for each.
            std::size_t count = 0;
            for (const auto& request : crl_server.events("request"))
                count += request["target"] == "/" + name + ".crl";
            return count;
        }

        // Atomic because the cancel test sets it from another thread while ask() is running.
        // GoogleTest builds a new fixture for each test, so it starts out false.
        std::atomic<bool> cancel{false};
        std::string error_text;
        int verify_result = 0;
    };

    TEST_F(revocation_net, a_current_crl_naming_the_certificate_blocks_the_request)
    {
        log_capture log;
        leaf("revoked", crl_url("revoked"));
        // Must come before crl_file() below, or the list would not name the certificate.
        net::certs("revoke", {"revoked"});
        net::server crl_server(net::plain_listener("127.0.0.5", {{"/revoked.crl", {{"body_file", crl_file("revoked")}}}}));
        net::server server(site("revoked", "198.18.1.1"));
        // The round number doubles as the expected download count: 1 after the first request, 2
        // after the second. A kept list would leave it at 1.
        for (std::size_t round = 1; round <= 2; ++round)
        {
            EXPECT_FALSE(ask("revoked")) << round;
            EXPECT_EQ(error_text, "The server certificate was revoked. The connection was blocked.") << round;
            EXPECT_EQ(verify_result, 23) << round;
            EXPECT_EQ(downloads(crl_server, "revoked"), round) << "a revoking CRL is fetched afresh every time";
        }
        EXPECT_TRUE(server.events("request").empty()) << "nothing is sent to a revoked server";
        const auto asked = crl_server.events("request");
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked[0]["head"], "GET /revoked.crl HTTP/1.1\r\nHost: 127.0.0.5\r\nUser-Agent: Norla/1.0")
            << "a plain GET on port 80: the host alone, no other header";
        // A blocked connection was checked, so the "revocation wasn't checked" line must not
        // appear for it.
        EXPECT_EQ(log.text().find("revoked.test"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(utility::crl_cache_path(crl_url("revoked"))));
    }

    TEST_F(revocation_net, crls_that_cannot_be_used_let_the_request_through_with_one_log_line)
    {
        // A second CA issues this list, so it is well formed but does not come from the issuer of
        // the server certificate.
        net::run({"python3", (net::kit_folder() / "certs.py").string(), "init", net::cert("other-ca")});
        const std::string unsigned_crl = net::cert("unsigned.crl");
        net::run({"python3", (net::kit_folder() / "certs.py").string(), "crl", net::cert("other-ca"), unsigned_crl});
        const struct
        {
            const char* name;
            const char* address;
            std::string url;
            json route;
            const char* log_line;  // nullptr: none
        } cases[] = {
            {"good", "198.18.1.2", crl_url("good"), {{"body_file", crl_file("good")}}, nullptr},
            {"outdated", "198.18.1.3", crl_url("outdated"),
             {{"body_file", crl_file("outdated", {"--last-update-in", "-7200", "--next-update-in", "-60"})}},
             "outdated.test: the CRL is out of date; revocation wasn't checked."},
            {"unsigned", "198.18.1.4", crl_url("unsigned"), {{"body_file", unsigned_crl}},
             "unsigned.test: the CRL couldn't be verified; revocation wasn't checked."},
            {"oversize", "198.18.1.5", crl_url("oversize"), {{"body_size", 10'485'761}},
             "oversize.test: the CRL couldn't be downloaded; revocation wasn't checked."},
            {"unreachable", "198.18.1.6", "http://127.0.0.6/unreachable.crl", json::object(),
             "unreachable.test: the CRL couldn't be downloaded; revocation wasn't checked."},
            {"pointless", "198.18.1.7", "ldap://127.0.0.5/cn=crl", json::object(),
             "pointless.test: the certificate has no http CRL distribution point; revocation wasn't checked."},
        };
        json routes = json::object();
        for (const auto& c : cases)
        {
            leaf(c.name, c.url);
            // The rows for "unreachable" and "pointless" have an empty route, so the CRL server
            // gets no path for them.
            if (!c.route.empty())
                routes["/" + std::string(c.name) + ".crl"] = c.route;
        }
        net::server crl_server(net::plain_listener("127.0.0.5", routes));
        for (const auto& c : cases)
        {
            // A new capture for each row, so the counts below hold the lines of this server name
            // alone.
            log_capture log;
            net::server server(site(c.name, c.address));
            // The second round shows that neither the download nor the log line is repeated.
            for (int round = 1; round <= 2; ++round)
            {
                EXPECT_TRUE(ask(c.name)) << c.name << ", round " << round << ": " << error_text;
                // An unusable CRL leaves no trace in the verify result; only the log tells it from
                // the good row.
                EXPECT_EQ(verify_result, 0) << c.name;
            }
            EXPECT_EQ(server.events("request").size(), 2u) << c.name;
            // At most one rather than exactly one, because "unreachable" and "pointless" never get
            // as far as this server.
            EXPECT_LE(downloads(crl_server, c.name), 1u) << c.name << ": a failure is remembered for an hour";
            if (c.log_line)
            {
                EXPECT_EQ(log.count(c.log_line), 1u) << c.name << "\n" << log.text();
            }
            // Counts by the name alone, so a second line with another wording would be caught as
            // well. The good row expects none.
            EXPECT_EQ(log.count(std::string(c.name) + ".test: "), c.log_line ? 1u : 0u) << c.name << "\n" << log.text();
        }
    }

    TEST_F(revocation_net, the_crl_file_serves_a_later_run_and_survives_damage)
    {
        leaf("cached", crl_url("cached"));
        const std::string served = crl_file("cached");
        net::server crl_server(net::plain_listener("127.0.0.5", {{"/cached.crl", {{"body_file", served}}}}));
        net::server server(site("cached", "198.18.1.8"));
        const auto file = utility::crl_cache_path(crl_url("cached"));
        // Empties the whole map but leaves the files. Without it the next request would be
        // answered from memory and never look at the file.
        const auto forget_memory = [] {  // what a new run of the setup starts with
            std::lock_guard lock(api::crl_cache_mutex);
            api::crl_cache().clear();
        };

        EXPECT_TRUE(ask("cached")) << error_text;
        EXPECT_EQ(scratch_home::read(file), scratch_home::read(served)) << "the downloaded CRL is kept as DER";
        forget_memory();
        EXPECT_TRUE(ask("cached")) << error_text;
        EXPECT_EQ(downloads(crl_server, "cached"), 1u) << "the second run reads the file";

        // The temporary stream is closed at the end of this statement, so the damaged bytes are in
        // the file before the next request reads it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << "half a CRL";
        forget_memory();
        EXPECT_TRUE(ask("cached")) << error_text;
        EXPECT_EQ(downloads(crl_server, "cached"), 2u);
        EXPECT_EQ(scratch_home::read(file), scratch_home::read(served)) << "the damaged file is replaced by a fresh download";
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
            EXPECT_EQ(entry.path().extension(), ".crl") << "no temporary file is left: " << entry.path();
    }

    TEST_F(revocation_net, a_cancel_reaches_a_crl_download_that_never_answers)
    {
        log_capture log;
        leaf("stalled", crl_url("stalled"));
        net::server crl_server(net::plain_listener("127.0.0.5", {{"/stalled.crl", {{"never_answer", true}}}}));
        net::server server(site("stalled", "198.18.1.9"));
        // The delay gives the request time to reach the CRL server, so that the cancel falls into
        // the wait for an answer.
        std::thread canceller([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            cancel = true;
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(ask("stalled"));
        const auto waited = std::chrono::steady_clock::now() - start;
        // Joined before the thread object goes out of scope; destroying it while joinable would
        // terminate the process.
        canceller.join();
        EXPECT_LT(waited, std::chrono::seconds(2)) << "the cancel must not wait out the download's 5 seconds";
        // One request arrived, so the cancel struck during the download and not before it.
        EXPECT_EQ(downloads(crl_server, "stalled"), 1u);
        EXPECT_TRUE(server.events("request").empty());
        EXPECT_EQ(log.text().find("stalled.test"), std::string::npos) << "a stopped check is not logged";
        // Taken only now that the request is over, and held to the end of the test.
        std::lock_guard lock(api::crl_cache_mutex);
        EXPECT_FALSE(api::crl_cache().contains(crl_url("stalled"))) << "nor remembered as a failure";
    }
}
