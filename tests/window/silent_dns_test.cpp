// The setup program on a network whose DNS server takes queries and never answers: closed while its
// start-up version query waits for the server, it exits at once instead of after the 20 seconds
// the C library would wait.
#include "program.h"

#include "dns/silent_dns.h"
#include "support/net/test_server.h"
#include "support/scratch_home.h"

#include <gtest/gtest.h>

namespace
{
    using namespace std::chrono_literals;

    TEST(setup_process, closed_while_its_version_query_waits_for_a_silent_dns_server_it_exits_at_once)
    {
        NORLA_REQUIRE_NETNS();
        testing_support::scratch_home home;
        dns_tests::silent_dns dns(20);
        testing_support::program setup({}, {});
        const std::string window = testing_support::wait_for_window("Norla Launcher Setup");
        ASSERT_FALSE(window.empty()) << setup.standard_error();
        // The service host is in no hosts file here, so the version query asks the DNS server.
        ASSERT_TRUE(dns.wait_for_query(10s)) << "the version query never looked the service host up";

        const auto start = std::chrono::steady_clock::now();
        setup.signal(SIGTERM);  // SDL turns it into a quit request, as the title bar's close does
        EXPECT_EQ(setup.wait(15s), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "well under the resolver's 20 seconds";
    }
}
