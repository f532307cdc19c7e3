// One request's way over its connection: resolve, connect, handshake, revocation check, write and
// read, close. Every step can be cut short by the request's deadline or the session's stop signal.
#include "api/http/connection.h"
#include "api/http/dns_fallback.h"
#include "api/http/name_lookup.h"
#include "api/http/revocation.h"

#include "config/build_settings.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <openssl/ssl.h>

#include <cstdio>

namespace api
{
    using boost::asio::use_awaitable;
    using tcp = boost::asio::ip::tcp;

    namespace
    {
        constexpr auto tls_close_limit = std::chrono::seconds(1);

        [[noreturn]] void throw_code(const boost::system::error_code& code) { throw boost::system::system_error(code); }

        // Names under the service domain may be resolved through the fallback: the host itself or
        // anything ending in "." + the host, compared byte for byte.
        bool fallback_eligible(const std::string& host, bool tls)
        {
            const std::string_view service = config::build::service_host;
            if (!tls)
                return false;
            if (host == service)
                return true;
            return host.size() > service.size() + 1 && host.ends_with(service) &&
                   host[host.size() - service.size() - 1] == '.';
        }

        // Keeps the first record header the server sends in the handshake, for the failure sentence.
        void capture_record_header(int write_p, int, int content_type, const void* buf, std::size_t len, SSL*,
                                   void* arg)
        {
            auto* detail = static_cast<std::string*>(arg);
            if (write_p == 0 && content_type == SSL3_RT_HEADER && detail->empty())
                detail->assign(static_cast<const char*>(buf), len);
        }

        // "<peer> sent nothing" or "<peer> sent "<bytes, non-printables as \xNN>"". A socket that
        // is closed (a stop or the deadline cut the handshake) has no peer: 0.0.0.0 stands in. One
        // that a reset has already disconnected no longer reports its peer, so the address the
        // connect reached stands in for it.
        std::string peer_detail(tls_stream& stream, const tcp::endpoint& connected, const std::string& captured)
        {
            boost::system::error_code error;
            auto& socket = boost::beast::get_lowest_layer(stream).socket();
            boost::asio::ip::address peer = boost::asio::ip::address_v4::any();
            if (socket.is_open())
            {
                const auto endpoint = socket.remote_endpoint(error);
                peer = error ? connected.address() : endpoint.address();
            }
            std::string text = peer.to_string();
            if (captured.empty())
                return text + " sent nothing";
            text += " sent \"";
            for (unsigned char byte : captured)
            {
                if (byte >= 0x20 && byte <= 0x7e)
                {
                    text += static_cast<char>(byte);
                    continue;
                }
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
                text += escaped;
            }
            return text + "\"";
        }

        // The system resolver's answer. For a name under the service domain a filtering resolver may
        // answer with private addresses or fail: both leave the list empty for the fallback. A stop or
        // the deadline ends the wait at once, also while the DNS server stays silent.
        boost::asio::awaitable<std::vector<tcp::endpoint>> resolve_system(connection& conn, const std::string& host,
                                                                          std::uint16_t port, bool eligible)
        {
            std::vector<tcp::endpoint> endpoints;
            try
            {
                for (const auto& endpoint : co_await await_lookup(conn.lookup, host, std::to_string(port)))
                    if (!(eligible && is_private_address(endpoint.address())))
                        endpoints.push_back(endpoint);
            }
            catch (const boost::system::system_error& error)
            {
                if (!eligible || error.code() == boost::asio::error::operation_aborted)
                    throw;
            }
            co_return endpoints;
        }
    }

    connection::connection(boost::asio::io_context& io, boost::asio::ssl::context& context)
        : lookup(io), stream(io, context), timer(io)
    {
        // The TLS library keeps the last plaintext it handed over in its read buffer until the next
        // record overwrites it, and frees it unwiped: the replies carry the approval's tokens.
        SSL_set_options(stream.native_handle(), SSL_OP_CLEANSE_PLAINTEXT);
    }

    void connection::shut() noexcept
    {
        aborted = true;
        boost::system::error_code ignored;
        lookup.close(ignored);
        boost::beast::get_lowest_layer(stream).close();  // the socket and the stream's own expiry
    }

    boost::asio::awaitable<void> c_http::handshake(connection& conn, const tcp::endpoint& connected)
    {
        SSL* ssl = conn.stream.native_handle();
        tls_detail.clear();
        handshake_failed = false;
        SSL_set_msg_callback(ssl, capture_record_header);
        SSL_set_msg_callback_arg(ssl, &tls_detail);
        try
        {
            co_await conn.stream.async_handshake(boost::asio::ssl::stream_base::client, use_awaitable);
        }
        catch (const boost::system::system_error& error)
        {
            handshake_failed = error.code() != boost::asio::error::operation_aborted;
            SSL_set_msg_callback(ssl, nullptr);
            tls_detail = peer_detail(conn.stream, connected, tls_detail);
            throw;
        }
        SSL_set_msg_callback(ssl, nullptr);
    }

    void c_http::arm_deadline(connection& conn, long seconds)
    {
        conn.armed_ms = steady_ms();
        conn.timer.expires_after(std::chrono::seconds(seconds));
        conn.timer.async_wait([this, &conn](const boost::system::error_code& error) { on_deadline(conn, error); });
    }

    void c_http::on_deadline(connection& conn, const boost::system::error_code& error)
    {
        if (error)
            return;
        conn.timed_out = true;
        conn.shut();
    }

    void c_http::on_stop_signal(connection& conn, const boost::system::error_code& error)
    {
        if (error)
            return;
        conn.shut();
    }

    void c_http::on_exchange_done(connection& conn, std::exception_ptr failure)
    {
        conn.failure = failure;
        conn.timer.cancel();
        if (wakeup.is_open())
            wakeup.cancel();
    }

    boost::asio::awaitable<void> c_http::exchange(connection& conn, const http_request& req, const std::string& host,
                                                  std::uint16_t port, bool tls, std::string& body)
    {
        // Stop as soon as a cancel, the watchdog or the deadline has spoken; the eventfd stays readable.
        const auto abort_check = [&]
        {
            if (conn.aborted || stopped())
                throw_code(boost::asio::error::operation_aborted);
        };

        abort_check();
        const bool eligible = fallback_eligible(host, tls);
        std::vector<tcp::endpoint> endpoints;
        if (!(eligible && dns_fallback_active.load()))
            endpoints = co_await resolve_system(conn, host, port, eligible);
        abort_check();

        if (eligible && endpoints.empty())
        {
            const auto addresses = co_await resolve_fallback(host);
            for (const auto& address : addresses)
                endpoints.emplace_back(address, port);
        }
        abort_check();
        if (endpoints.empty())
            throw_code(boost::asio::error::host_not_found);

        // Each address in turn; only the request's deadline limits the attempts.
        auto& tcp_layer = boost::beast::get_lowest_layer(conn.stream);
        const tcp::endpoint connected = co_await tcp_layer.async_connect(endpoints, use_awaitable);

        if (tls)
        {
            co_await handshake(conn, connected);
            // The check blocks on disk and network, so it runs on the pool while this context keeps
            // serving the deadline and the stop signal.
            verify_result = co_await boost::asio::co_spawn(
                pool->get_executor(), check_revocation(conn.stream.native_handle(), wakeup_descriptor()),
                use_awaitable);
            abort_check();
            if (verify_result != 0)
                throw_code(boost::system::error_code(verify_result, boost::system::system_category()));
        }
        secured = true;

        if (tls)
            co_await read_response(conn, conn.stream, req, body);
        else
            co_await read_response(conn, tcp_layer, req, body);
        conn.done = true;

        if (tls)
        {
            // The response is complete; a server that never answers our close_notify costs one second.
            tcp_layer.expires_after(tls_close_limit);
            co_await conn.stream.async_shutdown(boost::asio::as_tuple(use_awaitable));
        }
    }
}
