// The small pieces of the DNS fallback that the exchange shares: reading a DNS-over-HTTPS answer,
// telling filtered (private) addresses apart and asking the wake-up descriptor whether to stop.
#include "api/http/dns_fallback.h"

#include <cerrno>
#include <poll.h>

namespace api
{
    namespace
    {
        constexpr std::size_t max_answer_addresses = 8;
        constexpr std::string_view answer_key = "\"Answer\"";
        constexpr std::string_view data_key = "\"data\":\"";
    }

    std::vector<boost::asio::ip::address> parse_doh_answer(const std::string& body)
    {
        std::vector<boost::asio::ip::address> result;
        if (body.size() < answer_key.size())
            return result;
        std::size_t at = body.find(answer_key);
        if (at == std::string::npos)
            return result;
        for (;;)
        {
            at = body.find(data_key, at);
            if (at == std::string::npos || at + data_key.size() >= body.size())
                return result;
            const std::size_t value_start = at + data_key.size();
            const std::size_t value_end = body.find('"', value_start);
            if (value_end == std::string::npos)
                return result;
            const std::string value = body.substr(value_start, value_end - value_start);
            at = value_end;
            // The address parser reads the text only up to a NUL, so "1.2.3.4<NUL>junk" would pass as
            // 1.2.3.4: such a record is not an address.
            if (value.find('\0') != std::string::npos)
                continue;
            boost::system::error_code error;
            const auto address = boost::asio::ip::make_address(value, error);
            // CNAME targets and AAAA records fail one of these tests and are skipped.
            if (!error && address.is_v4() && !is_private_address(address) && result.size() < max_answer_addresses)
                result.push_back(address);
        }
    }

    bool is_private_address(const boost::asio::ip::address& address)
    {
        if (address.is_v4())
        {
            const std::uint32_t a = address.to_v4().to_uint();
            return a == 0                       // 0.0.0.0 only, what blocking resolvers answer
                   || (a >> 24) == 10           // 10.0.0.0/8
                   || (a >> 24) == 127          // 127.0.0.0/8
                   || (a >> 16) == 0xA9FE       // 169.254.0.0/16
                   || (a >> 20) == 0xAC1        // 172.16.0.0/12
                   || (a >> 16) == 0xC0A8;      // 192.168.0.0/16
        }
        const auto v6 = address.to_v6();
        const auto bytes = v6.to_bytes();
        return v6.is_unspecified() || v6.is_loopback()
               || (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80)  // fe80::/10
               || (bytes[0] & 0xFE) == 0xFC;                       // fc00::/7
    }

    bool wait_readable(int descriptor, int timeout_ms)
    {
        pollfd entry{descriptor, POLLIN, 0};
        int ready;
        do
            ready = ::poll(&entry, 1, timeout_ms);
        while (ready < 0 && errno == EINTR);
        return ready > 0 && (entry.revents & POLLIN) != 0;
    }
}
