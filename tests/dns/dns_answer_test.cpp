#include "api/http/dns_fallback.h"
#include "dns/address_texts.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
    using dns_tests::texts;
    std::string ten_public_answers()
    {
        std::string body = R"({"Status":0,"Answer":[)";
        for (int i = 1; i <= 10; ++i)
            body += std::string(i > 1 ? "," : "") + R"({"name":"x.","type":1,"data":"198.51.100.)" +
                    std::to_string(i) + R"("})";
        return body + "]}";
    }

    struct answer_case
    {
        const char* what;
        std::string body;
        std::vector<std::string> expected;
    };

    TEST(parse_doh_answer, reads_public_ipv4_answers_in_order)
    {
        const answer_case cases[] = {
            {"a typical answer", R"({"Status":0,"Answer":[{"name":"a.","type":1,"TTL":60,"data":"203.0.113.7"}]})",
             {"203.0.113.7"}},
            {"CNAME chain then two A records",
             R"({"Answer":[{"type":5,"data":"edge.example."},{"type":1,"data":"203.0.113.1"},)"
             R"({"type":1,"data":"203.0.113.2"}]})",
             {"203.0.113.1", "203.0.113.2"}},
            {"only host names", R"({"Answer":[{"type":5,"data":"a.example."},{"type":5,"data":"b.example."}]})", {}},
            {"only IPv6", R"({"Answer":[{"type":28,"data":"2001:db8::1"}]})", {}},
            {"IPv4-mapped IPv6 is IPv6", R"({"Answer":[{"data":"::ffff:203.0.113.9"}]})", {}},
            {"all private, as a filtering resolver answers",
             R"({"Answer":[{"data":"0.0.0.0"},{"data":"127.0.0.1"},{"data":"10.1.2.3"},{"data":"192.168.1.1"}]})",
             {}},
            {"private ones are skipped, public ones kept",
             R"({"Answer":[{"data":"10.0.0.1"},{"data":"198.18.0.1"},{"data":"169.254.1.1"}]})", {"198.18.0.1"}},
            {"ten public addresses give the first eight", ten_public_answers(),
             {"198.51.100.1", "198.51.100.2", "198.51.100.3", "198.51.100.4", "198.51.100.5", "198.51.100.6",
              "198.51.100.7", "198.51.100.8"}},
            {"data before the Answer key is ignored",
             R"({"Question":[{"data":"203.0.113.50"}],"Answer":[{"data":"203.0.113.51"}]})", {"203.0.113.51"}},
            {"data anywhere after the key counts",
             R"({"Answer":[],"Authority":[{"data":"203.0.113.60"}]})", {"203.0.113.60"}},
            {"white space after the colon hides the value", R"({"Answer":[{"data": "203.0.113.70"}]})", {}},
            {"white space before the colon hides the value", R"({"Answer":[{"data" :"203.0.113.71"}]})", {}},
            {"no Answer key", R"({"Status":3,"Authority":[{"data":"203.0.113.80"}]})", {}},
            {"Answer key without quotes is not the key", R"({Answer:[{"data":"203.0.113.81"}]})", {}},
            {"shorter than the key", R"("Answ)", {}},
            {"empty body", "", {}},
            {"value never closed", R"({"Answer":[{"data":"203.0.113.90)", {}},
            {"nothing after the data key", R"({"Answer":[{"data":")", {}},
            {"a closed value before an unclosed one", R"({"Answer":[{"data":"203.0.113.91"},{"data":"203.0)",
             {"203.0.113.91"}},
            {"garbage values are skipped", R"({"Answer":[{"data":"256.1.1.1"},{"data":""},{"data":"203.0.113.92"}]})",
             {"203.0.113.92"}},
            {"escapes are not undone", R"({"Answer":[{"data":"203.0.113.9\u0033"}]})", {}},
            {"a NUL inside a value refuses that record only",
             std::string(R"({"Answer":[{"data":"203.0.113.93)") + '\0' + R"(x"},{"data":"203.0.113.94"}]})",
             {"203.0.113.94"}},
            {"a NUL right after the address", std::string(R"({"Answer":[{"data":"203.0.113.95)") + '\0' + R"("}]})",
             {}},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(texts(api::parse_doh_answer(cases[i].body)), cases[i].expected)
                << "case " << i << ": " << cases[i].what;
    }

    TEST(is_private_address, matches_the_filtered_ranges)
    {
        const struct
        {
            const char* address;
            bool is_private;
        } cases[] = {
            {"0.0.0.0", true},          {"0.1.2.3", false},         {"10.0.0.0", true},
            {"10.255.255.255", true},   {"11.0.0.1", false},        {"127.0.0.1", true},
            {"127.255.0.9", true},      {"169.254.0.1", true},      {"169.253.255.255", false},
            {"172.15.255.255", false},  {"172.16.0.0", true},       {"172.31.255.255", true},
            {"172.32.0.1", false},      {"192.168.0.1", true},      {"192.169.0.1", false},
            {"100.64.0.1", false},      {"224.0.0.1", false},       {"255.255.255.255", false},
            {"198.18.0.1", false},      {"8.8.8.8", false},         {"::", true},
            {"::1", true},              {"::2", false},             {"fe80::1", true},
            {"febf:ffff::1", true},     {"fec0::1", false},         {"fc00::1", true},
            {"fdff::1", true},          {"fe00::1", false},         {"2001:db8::1", false},
            {"::ffff:10.0.0.1", false}, {"::ffff:127.0.0.1", false}, {"ff02::1", false},
        };
        for (const auto& c : cases)
            EXPECT_EQ(api::is_private_address(boost::asio::ip::make_address(c.address)), c.is_private) << c.address;
    }

    TEST(wait_readable, reports_a_signalled_descriptor_without_consuming_it)
    {
        const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ASSERT_GE(fd, 0);
        EXPECT_FALSE(api::wait_readable(fd, 0));
        const std::uint64_t one = 1;
        ASSERT_EQ(write(fd, &one, sizeof one), 8);
        EXPECT_TRUE(api::wait_readable(fd, 0));
        EXPECT_TRUE(api::wait_readable(fd, 0)) << "polling must never read the signal away";
        close(fd);
        EXPECT_FALSE(api::wait_readable(fd, 0)) << "a closed descriptor is an error, not readable";
        EXPECT_FALSE(api::wait_readable(-1, 0));
    }
}
