// A DNS server that takes every query and never answers, the way some networks' servers behave:
// a UDP socket on 127.0.0.9:53 and, bind-mounted over /etc/resolv.conf while it lives, a resolver
// configuration that waits `timeout_s` seconds for it (one attempt). The hosts file of the network
// test kit's namespace must not hold the name asked for. Needs that namespace (root, own mounts).
#pragma once

#include "dns/bound_file.h"
#include "utility/file_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace dns_tests
{
    class silent_dns
    {
    public:
        explicit silent_dns(int timeout_s = 20) : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
        {
            sockaddr_in where{};
            where.sin_family = AF_INET;
            where.sin_port = htons(53);
            ::inet_pton(AF_INET, "127.0.0.9", &where.sin_addr);
            if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0)
                throw std::runtime_error("cannot bind 127.0.0.9:53");
            config_.emplace("/etc/resolv.conf", "silent-resolv",
                            "nameserver 127.0.0.9\noptions timeout:" + std::to_string(timeout_s) + " attempts:1\n",
                            "cannot mount a resolver configuration");
        }
        silent_dns(const silent_dns&) = delete;
        silent_dns& operator=(const silent_dns&) = delete;

        // Reads queries until one arrives (true) or the time is up; none is ever answered.
        bool wait_for_query(std::chrono::milliseconds timeout)
        {
            pollfd entry{socket_.get(), POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0)
                return false;
            char query[512];
            return ::recv(socket_.get(), query, sizeof query, 0) > 0;
        }

    private:
        utility::unique_fd socket_;
        std::optional<bound_file> config_;  // after the socket: a failed bind mounts nothing
    };
}
