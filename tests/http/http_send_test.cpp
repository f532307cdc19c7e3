#include "api/http/http.h"
#include "support/net/test_server.h"

namespace net = testing_support::net;

TEST(send, smoke)
{
    NORLA_REQUIRE_NETNS();
    net::server server(net::tls_listener("198.18.0.1", {{"*", {{"body", "hello"}}}}));
    std::atomic<bool> cancel{false};
    utility::transport session(cancel);
    std::string out;
    ASSERT_TRUE(session.send("localhost", "/x", "GET", "", "Accept: application/json\r\n", out, 443, true)) << session.error_text;
    EXPECT_EQ(session.status, 200);
    EXPECT_EQ(out, "hello");
    auto requests = server.events("request");
    ASSERT_EQ(requests.size(), 1u);
    std::cout << requests[0]["head"].get<std::string>() << "\n";
}
