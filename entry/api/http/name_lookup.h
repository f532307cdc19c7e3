// The system's name lookup (getaddrinfo) on a thread of its own, which the caller can walk away from.
// A DNS server that takes queries and never answers keeps the C library waiting 20 seconds and more;
// the I/O library's resolver cannot be abandoned meanwhile (its context and its destruction both wait
// for the lookup), so a cancel, a deadline or a closing window would wait with it.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace api
{
    struct pending_lookup;

    // What a finished lookup found: the TCP endpoints in the resolver's order, or its error (the
    // I/O library's codes: host_not_found, host_not_found_try_again, ...).
    struct lookup_answer
    {
        std::vector<boost::asio::ip::tcp::endpoint> endpoints;
        boost::system::error_code error;
    };

    // One lookup of a host and a decimal port, any address family, started on a detached thread.
    // The thread and this object share the state, so whichever lets go last frees it: an abandoned
    // lookup finishes on its own and touches nothing of its caller's.
    class name_lookup
    {
    public:
        // Throws std::system_error when no eventfd or no thread can be had.
        name_lookup(const std::string& host, const std::string& port);

        // Turns readable once the answer is in; valid while this object lives. Never read.
        int descriptor() const;
        // The answer; meaningful once `descriptor` is readable.
        lookup_answer answer() const;

    private:
        std::shared_ptr<pending_lookup> state_;
    };

    // The lookup awaited on an I/O context. `waiter` is the caller's handle on it: closing it (a stop
    // or the request's deadline) ends the wait at once with operation_aborted. Throws the lookup's error.
    boost::asio::awaitable<std::vector<boost::asio::ip::tcp::endpoint>> await_lookup(
        boost::asio::posix::stream_descriptor& waiter, const std::string& host, const std::string& port);

    // The lookup waited for on the calling thread until the answer, the deadline, or the stop
    // descriptor (-1: none) turning readable; empty for everything but an answer with addresses.
    std::vector<boost::asio::ip::tcp::endpoint> resolve_within(const std::string& host, const std::string& port,
                                                               std::chrono::steady_clock::time_point deadline,
                                                               int stop_descriptor);
}
