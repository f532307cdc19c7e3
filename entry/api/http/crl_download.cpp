// Downloading one certificate revocation list over plain HTTP, on a private I/O context run by the
// calling (pool) thread. Every failure looks the same to the caller: an empty result.
#include "api/http/revocation.h"
#include "api/http/stop_watch.h"
#include "utility/file_io.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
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

        // What the lookup thread hands back. It outlives an abandoned wait: whichever of the waiter
        // and the thread lets go last frees it.
        struct pending_lookup
        {
            std::mutex mutex;
            std::vector<tcp::endpoint> endpoints;  // written by the lookup thread under `mutex`
            utility::unique_fd done_fd;            // eventfd the lookup thread makes readable when done
        };

        void run_lookup(const std::shared_ptr<pending_lookup>& lookup, const std::string& host, const std::string& port)
        {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_protocol = IPPROTO_TCP;
            addrinfo* found = nullptr;
            std::vector<tcp::endpoint> endpoints;
            if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) == 0)
            {
                for (const addrinfo* entry = found; entry; entry = entry->ai_next)
                    if (entry->ai_family == AF_INET || entry->ai_family == AF_INET6)
                    {
                        tcp::endpoint endpoint;
                        std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
                        endpoints.push_back(endpoint);
                    }
                ::freeaddrinfo(found);
            }
            std::lock_guard lock(lookup->mutex);
            lookup->endpoints = std::move(endpoints);
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(lookup->done_fd.get(), &one, sizeof one);
        }

        // The I/O library's resolver cannot be abandoned: its context waits for a lookup that a slow
        // or silent DNS server keeps busy for many seconds, and neither the deadline nor a cancel of
        // the job would get through. So the lookup runs on a thread of its own and this waits for it
        // only until the deadline or the stop descriptor.
        std::vector<tcp::endpoint> resolve_within(const crl_url& url, clock::time_point deadline, int stop_descriptor)
        {
            auto lookup = std::make_shared<pending_lookup>();
            lookup->done_fd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
            if (!lookup->done_fd)
                return {};
            try
            {
                std::thread(run_lookup, lookup, url.host, url.port).detach();
            }
            catch (const std::system_error&)
            {
                return {};
            }
            for (;;)
            {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
                if (left <= 0)
                    return {};
                pollfd watched[2] = {{lookup->done_fd.get(), POLLIN, 0}, {stop_descriptor, POLLIN, 0}};
                const int ready = ::poll(watched, stop_descriptor >= 0 ? 2 : 1, static_cast<int>(left));
                if (ready < 0 && errno == EINTR)
                    continue;
                if (ready < 0 || (stop_descriptor >= 0 && (watched[1].revents & POLLIN)))
                    return {};
                if (watched[0].revents & POLLIN)
                {
                    std::lock_guard lock(lookup->mutex);
                    return lookup->endpoints;
                }
            }
        }

        asio::awaitable<void> fetch_crl_get(beast::tcp_stream& stream, http::response_parser<http::string_body>& parser,
                                            beast::flat_buffer& buffer, std::vector<tcp::endpoint> endpoints,
                                            crl_url url)
        {
            co_await stream.async_connect(endpoints, asio::use_awaitable);
            http::request<http::empty_body> request{http::verb::get, url.target, 11};
            request.set(http::field::host, url.port == "80" ? url.host : url.host + ":" + url.port);
            request.set(http::field::user_agent, "Norla/1.0");
            co_await http::async_write(stream, request, asio::use_awaitable);
            co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
        }

        struct attempt_result
        {
            bool failed = true;
            unsigned status = 0;
            std::string location;
            std::string body;
        };

        attempt_result fetch_once(const crl_url& url, clock::time_point deadline, int stop_descriptor)
        {
            attempt_result result;
            std::vector<tcp::endpoint> endpoints = resolve_within(url, deadline, stop_descriptor);
            if (endpoints.empty())
                return result;
            asio::io_context io;
            beast::tcp_stream stream(io);
            stream.expires_at(deadline);  // bounds connecting, writing and reading together
            http::response_parser<http::string_body> parser;
            parser.body_limit(crl_body_limit_bytes);
            beast::flat_buffer buffer;
            stop_watch watch(io, stop_descriptor);
            const watching watched(watch, stream);
            asio::co_spawn(io, fetch_crl_get(stream, parser, buffer, std::move(endpoints), url),
                           [&result, &watch](std::exception_ptr failure) {
                               result.failed = failure != nullptr;
                               watch.cancel();
                           });
            io.run();
            if (result.failed)
                return result;
            auto& response = parser.get();
            result.status = response.result_int();
            if (auto location = response.find(http::field::location); location != response.end())
                result.location = std::string(location->value());
            result.body = std::move(response.body());
            return result;
        }

        bool is_redirect(unsigned status)
        {
            return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        }
    }

    std::string fetch_crl(std::string url, int stop_descriptor)
    {
        const clock::time_point deadline = clock::now() + crl_download_limit;
        for (int attempts = crl_attempts; attempts > 0; --attempts)
        {
            const std::optional<crl_url> parsed = parse_crl_url(url);
            if (!parsed)
                return {};
            attempt_result answer = fetch_once(*parsed, deadline, stop_descriptor);
            if (answer.failed)
                return {};
            if (answer.status == 200)
                return std::move(answer.body);
            if (!is_redirect(answer.status))
                return {};
            url = std::move(answer.location);
        }
        return {};
    }
}
