// The DNS fallback for names under the service domain: a one-hour cache, then three built-in
// DNS-over-HTTPS providers in turn, then the service host's built-in addresses.
#include "api/http/connection.h"
#include "api/http/dns_fallback.h"
#include "api/http/stop_signal.h"

#include "config/build_settings.h"
#include "utility/logger.h"

#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/system/system_error.hpp>

#include <optional>

namespace api
{
    std::mutex dns_cache_mutex;

    std::map<std::string, dns_cache_entry>& dns_cache()
    {
        static auto* cache = new std::map<std::string, dns_cache_entry>;  // other sessions may run at exit
        return *cache;
    }

    namespace
    {
        namespace asio = boost::asio;
        namespace http = boost::beast::http;
        using address_list = std::vector<asio::ip::address>;

        constexpr std::uint64_t cache_life_ms = 3'600'000;
        constexpr auto provider_limit = std::chrono::seconds(5);  // connect, handshake, write and read
        constexpr std::size_t answer_limit_bytes = 65'536;
        constexpr unsigned short provider_port = 443;

        std::optional<address_list> cached_answer(const std::string& host)
        {
            std::lock_guard lock(dns_cache_mutex);
            const auto found = dns_cache().find(host);
            if (found == dns_cache().end() ||
                static_cast<std::uint64_t>(steady_ms() - found->second.stored_ms) >= cache_life_ms)
                return std::nullopt;
            return found->second.addresses;
        }

        void store_answer(const std::string& host, const address_list& addresses)
        {
            std::lock_guard lock(dns_cache_mutex);
            dns_cache()[host] = dns_cache_entry{addresses, steady_ms()};
        }

        http::request<http::empty_body> provider_request(const config::build::doh_provider& row, const std::string& host)
        {
            http::request<http::empty_body> request{http::verb::get, std::string(row.path) + "?name=" + host + "&type=A",
                                                    11};
            request.set(http::field::host, row.name);
            request.set(http::field::accept, "application/dns-json");
            request.set(http::field::user_agent, "Norla/1.0");
            return request;
        }

        // One provider row: its own TLS connection under the session's trust, no revocation check, and
        // one 5-second limit for all of it. The stream is dropped without a TLS shutdown.
        asio::awaitable<address_list> ask_provider(asio::io_context& io, asio::ssl::context& context,
                                                   stop_signal& watch, const config::build::doh_provider& row,
                                                   const std::string& host)
        {
            tls_stream stream(io, context);
            if (SSL_set_tlsext_host_name(stream.native_handle(), row.name) != 1)
                co_return address_list{};
            stream.set_verify_callback(asio::ssl::host_name_verification(row.name));
            auto& tcp = boost::beast::get_lowest_layer(stream);
            const watching watched(watch, tcp);
            tcp.expires_after(provider_limit);
            co_await tcp.async_connect(asio::ip::tcp::endpoint(asio::ip::make_address(row.address), provider_port),
                                       asio::use_awaitable);
            co_await stream.async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
            co_await http::async_write(stream, provider_request(row, host), asio::use_awaitable);
            boost::beast::flat_buffer buffer;
            http::response_parser<http::string_body> parser;
            parser.body_limit(answer_limit_bytes);
            co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
            if (parser.get().result_int() != 200)
                co_return address_list{};
            co_return parse_doh_answer(parser.get().body());
        }
    }

    asio::awaitable<address_list> c_http::resolve_fallback(const std::string& host)
    {
        if (auto cached = cached_answer(host))
            co_return std::move(*cached);
        stop_signal watch(io, wakeup_descriptor());
        for (const auto& row : config::build::doh_providers)
        {
            // A stop that came while the last row was finishing must not start another one.
            if (stopped())
                throw boost::system::system_error(asio::error::operation_aborted);
            try
            {
                address_list addresses = co_await ask_provider(io, *tls_context, watch, row, host);
                if (addresses.empty())
                    continue;
                utility::global_logger->write(
                    1, "%s is blocked by this network's DNS (router or ISP security); using %s's answer instead.",
                    host.c_str(), row.name);
                store_answer(host, addresses);
                co_return addresses;
            }
            catch (const boost::system::system_error& error)
            {
                // Refused, timed out, failed handshake or certificate, unreadable answer: next row.
                if (error.code() == asio::error::operation_aborted && stopped())
                    throw;
            }
        }
        utility::global_logger->write(
            1, "%s is blocked by this network's DNS and DNS over HTTPS didn't answer; trying its known addresses.",
            host.c_str());
        address_list known;
        for (const char* text : config::build::service_fallback_addresses)
            known.push_back(asio::ip::make_address(text));
        co_return known;
    }
}
