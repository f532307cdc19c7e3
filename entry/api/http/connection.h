// The state of one request's connection: made by `api::c_http::send` for one request and destroyed
// before it returns, so no socket, TLS state or timer outlives the request.
#pragma once

#include "api/http/http.h"
#include "api/http/steady_ms.h"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <cstdint>
#include <exception>
#include <stdexcept>

namespace api
{
    using tls_stream = boost::asio::ssl::stream<boost::beast::tcp_stream>;

    struct connection
    {
        // Throws the TLS library's error when it cannot create the SSL object.
        connection(boost::asio::io_context& io, boost::asio::ssl::context& context);

        // Ends whatever the connection has in progress or open, the name lookup's wait included, so a
        // stop, the deadline or the end of the request leaves nothing of it behind. Safe to repeat.
        void shut() noexcept;

        boost::asio::posix::stream_descriptor lookup;  // waits for the system name lookup (name_lookup.h)
        tls_stream stream;                             // TLS over a TCP stream; the TCP layer alone without TLS
        boost::asio::steady_timer timer;               // the request's deadline
        bool done = false;       // the response was read completely
        bool timed_out = false;  // the deadline fired
        bool aborted = false;    // stopped by the watchdog, the deadline, or send closing it afterwards
        std::int64_t armed_ms = 0;  // steady_ms() of the last deadline arming
        std::exception_ptr failure;  // what the exchange ended with, empty after a clean end
    };

    // The download file itself failed (not created, not written): a fault of the disk or the folder,
    // not of the network, so its own sentence reaches the user and nothing is retried.
    class download_file_failure : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

}
