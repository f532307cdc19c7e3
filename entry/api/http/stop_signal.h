// Closes a connection as soon as the session's wake-up descriptor turns readable, for the side
// connections that the request's own stop handler does not know about (the DNS-over-HTTPS rows and
// the CRL download), so a cancel or the session's end never waits out their 5-second limits.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <memory>

namespace api
{
    class stop_signal
    {
    public:
        // Waits on a duplicate of `descriptor` (-1: nothing to watch): the session's own wait on the
        // original is cancelled on its own schedule, and ending this one must not touch it.
        stop_signal(boost::asio::io_context& io, int descriptor);
        ~stop_signal();
        stop_signal(const stop_signal&) = delete;
        stop_signal& operator=(const stop_signal&) = delete;

        // The connection to close on a stop; null between connections.
        void watch(boost::beast::tcp_stream* stream) { *current_ = stream; }
        // Ends the wait, so a private context can run out of work.
        void cancel();

    private:
        boost::asio::posix::stream_descriptor descriptor_;
        std::shared_ptr<boost::beast::tcp_stream*> current_;  // shared with the wait's handler
    };

    // Watches one connection for the life of a scope.
    class watching
    {
    public:
        watching(stop_signal& watch, boost::beast::tcp_stream& stream) : watch_(watch) { watch_.watch(&stream); }
        ~watching() { watch_.watch(nullptr); }
        watching(const watching&) = delete;
        watching& operator=(const watching&) = delete;

    private:
        stop_signal& watch_;
    };
}
