// Addresses as their texts, so a test compares a whole list of them in one assertion.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <string>
#include <vector>

namespace dns_tests
{
    inline std::vector<std::string> texts(const std::vector<boost::asio::ip::address>& addresses)
    {
        std::vector<std::string> out;
        for (const auto& address : addresses)
            out.push_back(address.to_string());
        return out;
    }
}
