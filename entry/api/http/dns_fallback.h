// Name lookups that do not trust the network's resolver: the answer scan of DNS-over-HTTPS replies,
// the private-address filter and the poll of the session's wake-up descriptor.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace api
{
    // Up to 8 public IPv4 addresses named by "data" values after the "Answer" key, in text order.
    // A byte scan, not a JSON parse: escapes are not undone and white space breaks a key.
    std::vector<boost::asio::ip::address> parse_doh_answer(const std::string& body);

    // Addresses a filtering resolver hands out instead of the real one (loopback, private ranges,
    // link-local, the unspecified address).
    bool is_private_address(const boost::asio::ip::address& address);

    // One DNS-over-HTTPS answer kept for an hour: 1 to 8 public IPv4 addresses and the steady-clock
    // milliseconds at which it was stored.
    struct dns_cache_entry
    {
        std::vector<boost::asio::ip::address> addresses;
        std::int64_t stored_ms = 0;
    };
    // Keyed by the host name exactly as the exchange passed it; every access holds dns_cache_mutex,
    // which is never held across network I/O or logging.
    std::map<std::string, dns_cache_entry>& dns_cache();
    extern std::mutex dns_cache_mutex;

    // True when the descriptor has input; never reads it. Every caller asks without waiting (0 ms).
    bool wait_readable(int descriptor, int timeout_ms);
}
