// Downloading one certificate revocation list over plain HTTP, on a private I/O context run by the
// calling (pool) thread. Every failure looks the same to the caller: an empty result.
#include "api/http/name_lookup.h"
#include "api/http/revocation.h"
#include "api/http/stop_signal.h"
#include "utility/file_io.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <optional>
#include <vector>

namespace api
{
    namespace
    {
        namespace asio = boost::asio;
        namespace beast = boost::beast;
        namespace http = beast::http;
        using tcp = asio::ip::tcp;
        using clock = std::chrono::steady_clock;

        // One budget for the whole fetch, name lookups and redirects included, not for each
        // attempt.
        constexpr auto crl_download_limit = std::chrono::seconds(5);
        constexpr int crl_attempts = 3;  // the first request and two redirects
        constexpr std::string_view http_scheme = "http://";

        struct crl_url
        {
            std::string host;
            std::string port;
            std::string target;
        };

        // Only plain http:// with a host; user information and bracketed addresses are refused.
        std::optional<crl_url> parse_crl_url(const std::string& url)
        {
            if (url.size() <= 6 || url.compare(0, http_scheme.size(), http_scheme) != 0)
                return std::nullopt;
            // For example, host:8080/a.crl splits into host, 8080 and /a.crl. Without a slash the
            // whole rest is the authority and the target is "/"; without a colon the port is 80.
            const std::string rest = url.substr(http_scheme.size());
            const std::size_t slash = rest.find('/');
            const std::string authority = rest.substr(0, slash);
            crl_url parsed;
            parsed.target = slash == std::string::npos ? "/" : rest.substr(slash);
            const std::size_t colon = authority.find(':');
            parsed.host = authority.substr(0, colon);
            parsed.port = colon == std::string::npos ? "80" : authority.substr(colon + 1);
            if (parsed.host.empty() || authority.find_first_of("@[]") != std::string::npos)
                return std::nullopt;
            return parsed;
        }

        // The stream, parser and buffer are references and must outlive the coroutine; fetch_once
        // keeps them on its stack until io.run() returns. The endpoints and the URL are taken by
        // value, so the coroutine owns them.
        asio::awaitable<void> fetch_crl_get(beast::tcp_stream& stream, http::response_parser<http::string_body>& parser,
                                            beast::flat_buffer& buffer, std::vector<tcp::endpoint> endpoints,
                                            crl_url url)
        {
            co_await stream.async_connect(endpoints, asio::use_awaitable);
            http::request<http::empty_body> request{http::verb::get, url.target, 11};
            // The port is named only when it is not HTTP's default: host for 80, host:8080
            // otherwise.
            request.set(http::field::host, url.port == "80" ? url.host : url.host + ":" + url.port);
            request.set(http::field::user_agent, "Norla/1.0");
            co_await http::async_write(stream, request, asio::use_awaitable);
            co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
        }

        struct attempt_result
        {
            // Starts as a failure, so the early return for a name that did not resolve needs no
            // further marking.
            bool failed = true;
            unsigned status = 0;
            std::string location;
            std::string body;
        };

        attempt_result fetch_once(const crl_url& url, clock::time_point deadline, int stop_descriptor)
        {
            attempt_result result;
            // Not the I/O library's resolver: a silent DNS server would hold it past the deadline and a stop.
            std::vector<tcp::endpoint> endpoints = resolve_within(url.host, url.port, deadline, stop_descriptor);
            if (endpoints.empty())
                return result;
            asio::io_context io;
            beast::tcp_stream stream(io);
            stream.expires_at(deadline);  // bounds connecting, writing and reading together
            http::response_parser<http::string_body> parser;
            // A body over the limit makes the read fail, so the caller gets an empty result and
            // never a truncated list.
            parser.body_limit(crl_body_limit_bytes);
            beast::flat_buffer buffer;
            // The watch and its link to the stream are declared after the stream and so destroyed
            // before it.
            stop_signal watch(io, stop_descriptor);
            const watching watched(watch, stream);
            asio::co_spawn(io, fetch_crl_get(stream, parser, buffer, std::move(endpoints), url),
                           [&result, &watch](std::exception_ptr failure) {
                               // An exception in the coroutine arrives here as a pointer instead
                               // of leaving io.run(), which is how network errors become a plain
                               // failed flag.
                               result.failed = failure != nullptr;
                               // Ends the watch once the exchange is over, since a wait still
                               // pending on this context would keep io.run() from returning.
                               watch.cancel();
                           });
            io.run();
            if (result.failed)
                return result;
            auto& response = parser.get();
            result.status = response.result_int();
            // Without a Location header the string stays empty, and parse_crl_url then refuses it
            // if the status was a redirect.
            if (auto location = response.find(http::field::location); location != response.end())
                result.location = std::string(location->value());
            result.body = std::move(response.body());
            return result;
        }

        bool is_redirect(unsigned status)
        {
            // Other 3xx answers, such as 304, are not followed and end the fetch with nothing.
            return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        }
    }

    std::string fetch_crl(std::string url, int stop_descriptor)
    {
        // Taken once, outside the loop, so a chain of slow redirects cannot extend the wait: if
        // the first attempt uses 4 s, the others share the last one.
        const clock::time_point deadline = clock::now() + crl_download_limit;
        for (int attempts = crl_attempts; attempts > 0; --attempts)
        {
            const std::optional<crl_url> parsed = parse_crl_url(url);
            if (!parsed)
                return {};
            attempt_result answer = fetch_once(*parsed, deadline, stop_descriptor);
            if (answer.failed)
                return {};
            // Only a 200 delivers a body; an error page sent with a 404 is never passed on as a
            // list.
            if (answer.status == 200)
                return std::move(answer.body);
            if (!is_redirect(answer.status))
                return {};
            // The new address goes through parse_crl_url like the first, so a redirect to https
            // ends the fetch with an empty result.
            url = std::move(answer.location);
        }
        // Reached when the third answer is still a redirect.
        return {};
    }
}
