// DNS-over-HTTPS answers: at most eight public IPv4 addresses, each of them written out whole as a
// "data" value of the body (not a prefix of a longer value, not pieced together from escapes).
#include "api/http/dns_fallback.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string body = fuzz::text_of(data, size);
    const auto addresses = api::parse_doh_answer(body);
    fuzz::check(addresses.size() <= 8, "at most eight addresses");
    for (const auto& address : addresses)
    {
        fuzz::check(address.is_v4(), "IPv4 only");
        fuzz::check(!api::is_private_address(address), "no private address");
        const std::string value = "\"data\":\"" + address.to_string() + "\"";
        fuzz::check(body.find(value) != std::string::npos, "the address is a whole value of the body");
    }
    return 0;
}
