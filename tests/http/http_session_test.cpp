// The session's life: trust sources, the watchdog and its two ways to stop a job, and set-up failure.
#include "http_fixture.h"

#include "utility/failure.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
    using namespace http_test;
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;

    class session_test : public network_test
    {
    };

    TEST_F(session_test, lives_six_hundred_seconds_from_construction)
    {
        const auto before = steady_clock::now();
        api::engine_session session(cancel);
        const auto after = steady_clock::now();
        EXPECT_GE(session.deadline, before + std::chrono::seconds(600));
        EXPECT_LE(session.deadline, after + std::chrono::seconds(600));
        EXPECT_TRUE(session.wakeup.is_open());
        EXPECT_TRUE(session.tls_context.has_value());
        EXPECT_TRUE(session.pool.has_value());
        EXPECT_FALSE(session.stopped());
    }

    TEST_F(session_test, an_expired_session_aborts_the_request_in_progress_and_refuses_the_next)
    {
        net::server server(net::tls_listener("198.18.0.1", {{"*", {{"never_answer", true}}}}));
        api::engine_session session(cancel, milliseconds(400));
        const auto start = steady_clock::now();
        const outcome result = get(session, "localhost");
        const auto took = steady_clock::now() - start;
        EXPECT_FALSE(result.ok);
        // A stop during the request keeps the base sentence; the API layer words the cancel itself.
        EXPECT_EQ(result.error_text, "Couldn't connect. Check your internet connection.");
        EXPECT_LT(took, std::chrono::seconds(5)) << "the request waited for its own deadline";
        EXPECT_FALSE(cancel.load());
        EXPECT_TRUE(session.stopped());

        // The eventfd stays readable: every later request stops before connecting.
        const auto accepted = server.events("accept").size();
        session.error_text = "kept";
        EXPECT_FALSE(get(session, "localhost").ok);
        EXPECT_EQ(session.error_text, "kept");
        std::this_thread::sleep_for(milliseconds(100));
        EXPECT_EQ(server.events("accept").size(), accepted);
    }

    TEST_F(session_test, a_cancel_during_a_slow_download_ends_it_promptly)
    {
        // 1 KiB every 50 ms: the whole body would take well over a minute.
        net::server server(net::tls_listener(
            "198.18.0.1", {{"*", {{"body_size", 2'000'000}, {"chunk_size", 1024}, {"delay", 0.05}}}}));
        api::engine_session session(cancel);
        const auto file = std::filesystem::path(std::getenv("HOME")) / "slow.bin";
        session.download_path = file;
        unsigned long seen = 0;
        session.on_bytes = [&](unsigned long total) { seen = total; };
        steady_clock::time_point cancelled_at;
        std::thread canceller(
            [&]
            {
                std::this_thread::sleep_for(milliseconds(500));
                cancelled_at = steady_clock::now();
                cancel = true;
            });
        const outcome result = get(session, "localhost");
        const auto ended_at = steady_clock::now();
        canceller.join();
        EXPECT_FALSE(result.ok);
        EXPECT_GT(seen, 0u) << "the download had not started when it was cancelled";
        EXPECT_LT(std::filesystem::file_size(file), 2'000'000u);
        // The watchdog looks every 25 ms and the eventfd wakes the reactor at once; the bound here is
        // loose on purpose (bench/https_download.sh prints the measured figure).
        EXPECT_LT(ended_at - cancelled_at, milliseconds(1000));
    }

    TEST_F(session_test, trusts_the_built_in_bundle_without_any_system_certificates)
    {
        net::server server(net::tls_listener("198.18.0.1", {{"*", {{"body", "ok"}}}}));
        scoped_trust_locations nowhere("/nonexistent/ca.pem", "/nonexistent");
        api::engine_session session(cancel);
        // The test CA is not in the bundle, so the server is now unknown; no error left behind by
        // reading the bundle's end may leak into the sentence.
        const outcome result = get(session, "other.test");
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.error_text.starts_with(
            "Couldn't verify the secure connection (unable to get local issuer certificate; "))
            << result.error_text;
        EXPECT_EQ(result.error_text.find("no start line"), std::string::npos);
    }

    TEST_F(session_test, trusts_the_system_locations_named_by_the_environment)
    {
        net::server server(net::tls_listener("198.18.0.1", {{"*", {{"body", "trusted"}}}}));
        api::engine_session session(cancel);  // SSL_CERT_FILE names the test CA
        const outcome result = get(session, "other.test");
        EXPECT_TRUE(result.ok) << result.error_text;
        EXPECT_EQ(result.body, "trusted");
    }

    // The certificates are parsed once per process, not once per job: every session, the version
    // query's and the installation's alike, verifies against the same store, and requests (with their
    // revocation checks) add nothing to it that a later session would then trust.
    TEST_F(session_test, every_session_shares_one_trust_store_that_requests_leave_unchanged)
    {
        net::server server(net::tls_listener("198.18.0.1", {{"*", {{"body", "ok"}}}}));
        api::engine_session first(cancel);
        X509_STORE* store = SSL_CTX_get_cert_store(first.tls_context->native_handle());
        ASSERT_NE(store, nullptr);
        const int held = sk_X509_OBJECT_num(X509_STORE_get0_objects(store));
        EXPECT_GT(held, 0);
        EXPECT_TRUE(get(first, "other.test").ok) << first.error_text;
        std::atomic<bool> other_cancel{false};
        api::engine_session second(other_cancel);
        EXPECT_EQ(SSL_CTX_get_cert_store(second.tls_context->native_handle()), store);
        EXPECT_TRUE(get(second, "other.test").ok) << second.error_text;
        EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), held);
    }

    TEST_F(session_test, offers_tls_1_3_and_accepts_a_tls_1_2_server)
    {
        nlohmann::json only_12 = net::tls_listener("198.18.0.1", {{"*", {{"body", "ok"}}}});
        only_12["max_version"] = "TLSv1_2";
        nlohmann::json only_13 = net::tls_listener("198.18.0.1", {{"*", {{"body", "ok"}}}}, "server", 444);
        only_13["min_version"] = "TLSv1_3";
        net::server server(only_12, only_13);
        for (std::uint16_t port : {443, 444})
        {
            api::engine_session session(cancel);
            std::string out;
            EXPECT_TRUE(session.send("other.test", "/", "GET", "", "", out, port, true)) << session.error_text;
        }
        const auto handshakes = server.events("handshake");
        ASSERT_EQ(handshakes.size(), 2u);
        EXPECT_EQ(handshakes[0]["version"], "TLSv1.2");
        EXPECT_EQ(handshakes[1]["version"], "TLSv1.3");
    }

    TEST_F(session_test, the_tls_policy_verifies_peers_from_tls_1_2_up)
    {
        api::engine_session session(cancel);
        SSL_CTX* context = session.tls_context->native_handle();
        EXPECT_EQ(SSL_CTX_get_min_proto_version(context), TLS1_2_VERSION);
        EXPECT_EQ(SSL_CTX_get_max_proto_version(context), 0) << "no maximum: TLS 1.3 is offered";
        EXPECT_EQ(SSL_CTX_get_verify_mode(context) & SSL_VERIFY_PEER, SSL_VERIFY_PEER);
        // Reading the bundle to its end queues a "no start line" error; it must not linger.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }

    TEST_F(session_test, offers_only_its_key_exchange_groups)
    {
        const struct
        {
            const char* curve;
            bool agrees;
        } cases[] = {{"prime256v1", true}, {"secp384r1", true}, {"secp521r1", false}};
        for (const auto& c : cases)
        {
            nlohmann::json listener = net::tls_listener("198.18.0.1", {{"*", {{"body", "ok"}}}});
            listener["curve"] = c.curve;
            net::server server(listener);
            api::engine_session session(cancel);
            EXPECT_EQ(get(session, "other.test").ok, c.agrees) << c.curve << ": " << session.error_text;
        }
    }

    // Under a descriptor limit that leaves no room for the session's eventfd, the constructor must
    // fail with our sentence (and clean up), never crash or hand out a half-built session.
    TEST_F(session_test, a_session_that_cannot_be_set_up_fails_with_its_sentence)
    {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            int open_now = 0;
            for (int fd = 0; fd < 1024; ++fd)
                open_now += fcntl(fd, F_GETFD) != -1;
            bool saw_sentence = false;
            bool built = false;
            for (int extra = 0; extra < 64 && !built; ++extra)
            {
                const rlim_t limit = static_cast<rlim_t>(open_now + extra);
                rlimit lowered{};
                getrlimit(RLIMIT_NOFILE, &lowered);
                lowered.rlim_cur = limit;
                setrlimit(RLIMIT_NOFILE, &lowered);
                std::atomic<bool> flag{false};
                try
                {
                    api::engine_session session(flag);
                    built = true;
                }
                catch (const utility::failure& error)
                {
                    saw_sentence = saw_sentence || std::string(error.what()) == "Setup could not start a secure connection.";
                }
                catch (const std::exception&)
                {
                    // The I/O context itself could not get its descriptors yet.
                }
            }
            _exit(saw_sentence && built ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}
