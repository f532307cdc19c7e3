// Stand-ins for the DNS fallback and the revocation check until their real code lands: the fallback
// knows no addresses and revocation is reported as not checked. The two descriptor and address
// helpers already behave as the exchange needs.
#include "api/http/dns_fallback.h"
#include "api/http/http.h"
#include "api/http/revocation.h"

#include <cerrno>
#include <poll.h>

namespace api
{
    bool wait_readable(int descriptor, int timeout_ms)
    {
        pollfd entry{descriptor, POLLIN, 0};
        for (;;)
        {
            const int ready = ::poll(&entry, 1, timeout_ms);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            return (entry.revents & POLLIN) != 0;
        }
    }

    bool is_private_address(const boost::asio::ip::address& address)
    {
        if (address.is_v4())
        {
            const auto bytes = address.to_v4().to_bytes();
            return address.to_v4().to_uint() == 0 || bytes[0] == 10 || bytes[0] == 127 ||
                   (bytes[0] == 169 && bytes[1] == 254) || (bytes[0] == 172 && (bytes[1] & 0xf0) == 16) ||
                   (bytes[0] == 192 && bytes[1] == 168);
        }
        const auto v6 = address.to_v6();
        const auto bytes = v6.to_bytes();
        return v6.is_unspecified() || v6.is_loopback() || (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80) ||
               (bytes[0] & 0xfe) == 0xfc;
    }

    std::vector<boost::asio::ip::address> parse_doh_answer(const std::string&) { return {}; }

    boost::asio::awaitable<std::vector<boost::asio::ip::address>> c_http::resolve_fallback(const std::string&)
    {
        co_return std::vector<boost::asio::ip::address>{};
    }

    boost::asio::awaitable<int> check_revocation(SSL* ssl)
    {
        STACK_OF(X509)* chain = SSL_get0_verified_chain(ssl);
        if (!chain || sk_X509_num(chain) == 0)
            co_return 1;
        co_return static_cast<int>(SSL_get_verify_result(ssl));
    }
}
