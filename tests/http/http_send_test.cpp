// api::c_http::send against the test server: what goes on the wire, what a response leaves on the
// session, and the sentence of every failure.
#include "http_fixture.h"

#include "config/build_settings.h"

#include <thread>

namespace
{
    using namespace http_test;

    class send_test : public network_test
    {
    };

    // The header lines of a raw request head, without the request line.
    std::vector<std::string> header_lines(const nlohmann::json& request)
    {
        std::vector<std::string> lines;
        std::istringstream head(request["head"].get<std::string>());
        std::string line;
        std::getline(head, line);
        while (std::getline(head, line))
            lines.push_back(line.substr(0, line.size() - (line.ends_with('\r') ? 1 : 0)));
        return lines;
    }

    TEST_F(send_test, writes_the_fixed_headers_in_order_and_only_the_service_host_gets_ours)
    {
        net::server server(net::tls_listener("198.18.0.1", {{"*", {{"status", 204}}}}),
                           net::tls_listener("198.18.0.1", {{"*", {{"status", 204}}}}, "server", 8443));
        const std::vector<std::string> service_get{"Host: localhost", "User-Agent: NorlaSetup/0.1.0",
                                                   "Connection: close", "Accept: application/json",
                                                   "X-Norla-Platform: linux-x64"};
        const struct
        {
            const char* host;
            const char* method;
            std::string body;
            std::string block;
            std::uint16_t port;
            std::string request_line;
            std::vector<std::string> lines;
        } cases[] = {
            {"localhost", "GET", "", "Accept: application/json\r\n", 443, "GET /t?q=1 HTTP/1.1", service_get},
            {"localhost", "POST", "{\"a\":1}", "Accept: application/json\r\nContent-Type: application/json\r\n",
             443, "POST /t?q=1 HTTP/1.1",
             {"Host: localhost", "User-Agent: NorlaSetup/0.1.0", "Connection: close", "Accept: application/json",
              "Content-Type: application/json", "X-Norla-Platform: linux-x64", "Content-Length: 7"}},
            {"localhost", "POST", "", "", 443, "POST /t?q=1 HTTP/1.1",
             {"Host: localhost", "User-Agent: NorlaSetup/0.1.0", "Connection: close",
              "X-Norla-Platform: linux-x64", "Content-Length: 0"}},
            // Another host, or the service host on another port, never gets the platform or key.
            {"other.test", "GET", "", "Accept: application/json\r\n", 443, "GET /t?q=1 HTTP/1.1",
             {"Host: other.test", "User-Agent: NorlaSetup/0.1.0", "Connection: close", "Accept: application/json"}},
            {"localhost", "GET", "", "", 8443, "GET /t?q=1 HTTP/1.1",
             {"Host: localhost:8443", "User-Agent: NorlaSetup/0.1.0", "Connection: close"}},
            {"localhost", "GET", "", "X-Trailing: value  \t\r\n", 443, "GET /t?q=1 HTTP/1.1",
             {"Host: localhost", "User-Agent: NorlaSetup/0.1.0", "Connection: close", "X-Trailing: value",
              "X-Norla-Platform: linux-x64"}},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            const auto& c = cases[i];
            SCOPED_TRACE(testing::Message() << "case " << i);
            api::engine_session session(cancel);
            std::string out;
            ASSERT_TRUE(session.send(c.host, "/t?q=1", c.method, c.body, c.block, out, c.port, true))
                << session.error_text;
            EXPECT_EQ(session.status, 204);
            const auto requests = server.events("request");
            ASSERT_EQ(requests.size(), i + 1);
            EXPECT_EQ(requests[i]["head"].get<std::string>().substr(0, c.request_line.size()), c.request_line);
            EXPECT_EQ(header_lines(requests[i]), c.lines);
            EXPECT_EQ(requests[i]["body"], c.body);
        }
        // With this build's empty app key no request carries a key header.
        ASSERT_EQ(config::build::service_app_key[0], '\0');
    }

    TEST_F(send_test, refuses_a_bad_header_block_before_connecting)
    {
        net::server server(net::tls_listener("198.18.0.1", {{"*", {{"status", 200}}}}));
        const char* blocks[] = {"\r\nAccept: x\r\n", "NoColon\r\n", ": empty name\r\n", "A: 1\nInjected: 1\r\n"};
        for (const char* block : blocks)
        {
            api::engine_session session(cancel);
            const outcome result = get(session, "localhost", "/", block);
            EXPECT_FALSE(result.ok) << block;
            EXPECT_EQ(result.error_text, "The request headers are invalid.") << block;
        }
        EXPECT_TRUE(server.events("accept").empty());
    }

    TEST_F(send_test, a_request_that_cannot_be_prepared_sends_nothing)
    {
        net::server server(net::tls_listener("198.18.0.1", {{"*", {{"status", 200}}}}));
        log_capture log;
        const struct
        {
            std::string host;
            const char* method;
            const char* body;
            const char* error_text;
            const char* logged;
        } cases[] = {
            // The HTTP library refuses a TRACE that carries a body.
            {"other.test", "TRACE", "body", "Couldn't prepare the request.", "invalid request body"},
            // A server name longer than the TLS library takes.
            {std::string(300, 'a') + ".test", "GET", "", "Couldn't connect. Check your internet connection.",
             "Couldn't configure TLS."},
        };
        for (const auto& c : cases)
        {
            api::engine_session session(cancel);
            std::string out;
            EXPECT_FALSE(session.send(c.host.c_str(), "/", c.method, c.body, "", out, 443, true));
            EXPECT_EQ(session.error_text, c.error_text);
            EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
        }
        EXPECT_TRUE(server.events("accept").empty());
    }

    TEST_F(send_test, a_head_request_expects_no_body)
    {
        net::server server(net::tls_listener("198.18.0.1", {{"*", {{"content_length", 1000}}}}));
        api::engine_session session(cancel);
        session.request_deadline_s = 5;
        std::string out = "stale";
        EXPECT_TRUE(session.send("other.test", "/", "HEAD", "", "", out, 443, true)) << session.error_text;
        EXPECT_EQ(session.status, 200);
        EXPECT_EQ(out, "");
    }

    TEST_F(send_test, an_error_status_is_a_complete_response)
    {
        net::server server(net::tls_listener(
            "198.18.0.1", {{"/missing", {{"status", 404}, {"body", "nope"}}},
                           {"/moved", {{"status", 302}, {"headers", {{"Location", "https://localhost/x"}}}}}}));
        api::engine_session session(cancel);
        const outcome missing = get(session, "localhost", "/missing");
        EXPECT_TRUE(missing.ok);
        EXPECT_EQ(missing.status, 404);
        EXPECT_EQ(missing.body, "nope");
        EXPECT_EQ(missing.error_text, "");
        EXPECT_EQ(session.location, "");

        const outcome moved = get(session, "localhost", "/moved");
        EXPECT_TRUE(moved.ok);
        EXPECT_EQ(moved.status, 302);
        EXPECT_EQ(session.location, "https://localhost/x");
    }

    TEST_F(send_test, memory_mode_limits_and_interim_responses)
    {
        const std::string exact(65'536, 'b');
        net::server server(net::tls_listener(
            "198.18.0.1",
            {{"/exact", {{"body_size", 65'536}}},
             {"/over", {{"body_size", 65'537}}},
             {"/over-chunked", {{"body_size", 65'537}, {"chunked", true}, {"chunk_size", 4096}}},
             {"/seven", {{"interim", 7}, {"body", "after seven"}, {"headers", {{"Location", "/final"}}}}},
             {"/eight", {{"interim", 8}, {"body", "never read"}}},
             {"/switching", {{"status", 101}, {"reason", "Switching Protocols"}, {"content_length", false}}},
             {"/big-header", {{"header_pad", 16'384}}},
             {"/chunked", {{"body", "in pieces"}, {"chunked", true}, {"chunk_size", 2}}}}));
        const struct
        {
            const char* target;
            bool ok;
            int status;
            std::string body;
            const char* error_text;
        } cases[] = {
            {"/exact", true, 200, pattern_bytes(65'536), ""},
            // A declared length over the limit fails with the header, before its status is taken.
            {"/over", false, 0, "", "The service response was too large."},
            {"/over-chunked", false, 200, "", "The service response was too large."},
            {"/seven", true, 200, "after seven", ""},
            {"/eight", false, 100, "", "Couldn't connect. Check your internet connection."},
            {"/switching", true, 101, "", ""},
            {"/big-header", false, 0, "", "Couldn't connect. Check your internet connection."},
            {"/chunked", true, 200, "in pieces", ""},
        };
        for (const auto& c : cases)
        {
            api::engine_session session(cancel);
            const outcome result = get(session, "localhost", c.target);
            EXPECT_EQ(result.ok, c.ok) << c.target;
            EXPECT_EQ(result.status, c.status) << c.target;
            EXPECT_EQ(result.body, c.body) << c.target;
            EXPECT_EQ(result.error_text, c.error_text) << c.target;
        }
    }

    TEST_F(send_test, tls_failures_name_the_reason_and_what_the_server_sent)
    {
        net::server server(net::tls_listener("198.18.0.1", {{"*", {}}}, "expired"),
                           net::tls_listener("198.18.0.1", {{"*", {}}}, "wrong-name", 444),
                           net::tls_listener("198.18.0.1", {{"*", {}}}, "self-signed", 445));
        const struct
        {
            std::uint16_t port;
            const char* reason;
        } cases[] = {
            {443, "certificate has expired"},
            // The I/O library's host-name check leaves no reason of its own.
            {444, "unspecified certificate verification error"},
            {445, "self-signed certificate"},
        };
        log_capture log;
        for (const auto& c : cases)
        {
            api::engine_session session(cancel);
            std::string out;
            EXPECT_FALSE(session.send("other.test", "/", "GET", "", "", out, c.port, true));
            // The first record header of the server's handshake: a TLS handshake record (0x16 0x03 0x03).
            const std::string expected_start = std::string("Couldn't verify the secure connection (") + c.reason +
                                               "; 198.18.0.1 sent \"\\x16\\x03\\x03";
            EXPECT_EQ(session.error_text.substr(0, expected_start.size()), expected_start) << session.error_text;
            EXPECT_TRUE(session.error_text.ends_with("\").")) << session.error_text;
            EXPECT_TRUE(session.handshake_failed);
            EXPECT_FALSE(session.secured);
            EXPECT_EQ(session.error_text.find("no start line"), std::string::npos);
        }
        EXPECT_NE(log.text().find("[ failure ] Exception caught in bool api::c_http::send("), std::string::npos);
    }

    // What a server that does not speak TLS sends first is kept as the five bytes the TLS library
    // reads as a record header, printable bytes as they are and every other byte as \xNN.
    TEST_F(send_test, a_handshake_with_a_server_that_is_not_speaking_tls)
    {
        const struct
        {
            std::string reply;  // what the server answers to the client hello
            const char* detail;
        } cases[] = {
            {"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", "198.18.0.1 sent \"HTTP/\""},
            {std::string("\x7f\xff ~\x1f", 5) + "rest", "198.18.0.1 sent \"\\x7F\\xFF ~\\x1F\""},
            {std::string("\x00\x80\x0a\x0d\x22", 5), "198.18.0.1 sent \"\\x00\\x80\\x0A\\x0D\"\""},
            {"", "198.18.0.1 sent nothing"},
        };
        std::vector<nlohmann::json> listeners;
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            std::string latin1;  // server.py sends the reply as Latin-1, one byte a character
            for (unsigned char byte : cases[i].reply)
                latin1 += byte < 0x80 ? std::string(1, static_cast<char>(byte))
                                      : std::string{static_cast<char>(0xC0 | (byte >> 6)),
                                                    static_cast<char>(0x80 | (byte & 0x3F))};
            listeners.push_back(nlohmann::json{{"address", "198.18.0.1"}, {"port", 444 + i},
                                               {"mode", cases[i].reply.empty() ? "close" : "plain-reply"},
                                               {"reply", latin1}});
        }
        net::server server(listeners[0], listeners[1], listeners[2], listeners[3]);
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            api::engine_session session(cancel);
            std::string out;
            EXPECT_FALSE(session.send("other.test", "/", "GET", "", "", out, static_cast<std::uint16_t>(444 + i), true));
            EXPECT_TRUE(session.handshake_failed) << "case " << i;
            EXPECT_EQ(session.tls_detail, cases[i].detail) << "case " << i;
            EXPECT_FALSE(session.secured);
        }
    }

    TEST_F(send_test, a_refused_handshake_shows_the_alert_record_escaped)
    {
        nlohmann::json listener = net::tls_listener("198.18.0.1", {});
        listener["refuse_sni"] = {"other.test"};
        net::server server(listener);
        api::engine_session session(cancel);
        std::string out;
        EXPECT_FALSE(session.send("other.test", "/", "GET", "", "", out, 443, true));
        EXPECT_TRUE(session.handshake_failed);
        EXPECT_TRUE(session.tls_detail.starts_with("198.18.0.1 sent \"\\x15\\x03")) << session.tls_detail;
        EXPECT_TRUE(session.error_text.starts_with("Couldn't verify the secure connection (")) << session.error_text;
        EXPECT_EQ(session.verify_result, 0);
    }

    TEST_F(send_test, the_server_name_can_be_the_www_name_while_the_certificate_must_name_the_host)
    {
        net::certs("leaf", {"only-localhost", "--dns", "localhost"});
        net::server server(net::tls_listener("198.18.0.1", {{"*", {{"body", "ok"}}}}, "only-localhost"));
        api::use_www_name = true;
        api::engine_session session(cancel);
        const outcome result = get(session, "localhost");
        ASSERT_TRUE(result.ok) << result.error_text;
        const auto handshakes = server.events("handshake");
        ASSERT_EQ(handshakes.size(), 1u);
        EXPECT_EQ(handshakes[0]["sni"], "www.localhost");
        EXPECT_EQ(header_lines(server.events("request")[0])[0], "Host: localhost");

        // Another host keeps its own name even with the flag on.
        api::engine_session other(cancel);
        std::string out;
        EXPECT_FALSE(other.send("other.test", "/", "GET", "", "", out, 443, true));
        EXPECT_EQ(server.wait_events("handshake_failed", 1).at(0)["sni"], "other.test");
    }

    TEST_F(send_test, a_session_that_was_stopped_sends_nothing_and_keeps_the_last_sentence)
    {
        net::server server(net::tls_listener("198.18.0.1", {{"*", {{"body", "ok"}}}}));
        cancel = true;
        api::engine_session session(cancel);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the watchdog's first pass
        session.error_text = "left by an earlier request";
        const outcome result = get(session, "localhost");
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error_text, "left by an earlier request");
        EXPECT_EQ(session.status, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(server.events("accept").empty());
    }

    TEST_F(send_test, a_request_past_its_deadline_times_out)
    {
        net::server server(net::tls_listener("198.18.0.1", {{"/never", {{"never_answer", true}}}}),
                           nlohmann::json{{"address", "198.18.0.1"}, {"port", 444}, {"mode", "silent"}});
        for (std::uint16_t port : {443, 444})
        {
            api::engine_session session(cancel);
            session.request_deadline_s = 1;
            std::string out;
            EXPECT_FALSE(session.send("other.test", "/never", "GET", "", "", out, port, true));
            EXPECT_EQ(session.error_text, "The connection timed out. Please try again.") << port;
        }
        // Cut inside the handshake: the socket is gone, so the peer reads as 0.0.0.0 and the
        // handshake does not count as failed.
        api::engine_session session(cancel);
        session.request_deadline_s = 1;
        std::string out;
        EXPECT_FALSE(session.send("other.test", "/", "GET", "", "", out, 444, true));
        EXPECT_FALSE(session.handshake_failed);
        EXPECT_EQ(session.tls_detail, "0.0.0.0 sent nothing");
    }

    TEST_F(send_test, a_server_that_ignores_our_tls_close_does_not_hold_the_request)
    {
        net::server server(net::tls_listener("198.18.0.1", {{"*", {{"body", "done"}, {"ignore_close", 20}}}}));
        api::engine_session session(cancel);
        const auto start = std::chrono::steady_clock::now();
        const outcome result = get(session, "localhost");
        EXPECT_TRUE(result.ok) << result.error_text;
        EXPECT_EQ(result.body, "done");
        // The close has a one-second limit of its own; it must not wait for the request deadline.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }

    TEST_F(send_test, a_request_without_tls_runs_over_plain_tcp)
    {
        net::server server(net::plain_listener("198.18.0.1", {{"*", {{"body", "plain"}}}}, 80),
                           net::plain_listener("198.18.0.1", {{"*", {{"body", "plain 8080"}}}}, 8080));
        api::engine_session session(cancel);
        std::string out;
        ASSERT_TRUE(session.send("localhost", "/", "GET", "", "", out, 80, false)) << session.error_text;
        EXPECT_EQ(out, "plain");
        ASSERT_TRUE(session.send("localhost", "/", "GET", "", "", out, 8080, false)) << session.error_text;
        EXPECT_EQ(out, "plain 8080");
        const auto requests = server.events("request");
        ASSERT_EQ(requests.size(), 2u);
        // Not the service's TLS port: none of the service's own headers.
        EXPECT_EQ(header_lines(requests[0]),
                  (std::vector<std::string>{"Host: localhost", "User-Agent: NorlaSetup/0.1.0", "Connection: close"}));
        EXPECT_EQ(header_lines(requests[1])[0], "Host: localhost:8080");
        EXPECT_TRUE(session.secured);
    }

    TEST_F(send_test, a_name_that_does_not_resolve_is_a_connection_failure)
    {
        api::engine_session session(cancel);
        const outcome result = get(session, "nowhere.test");
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error_text, "Couldn't connect. Check your internet connection.");
        EXPECT_FALSE(session.secured);
    }
}
