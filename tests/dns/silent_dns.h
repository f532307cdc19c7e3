// A DNS server that takes every query and never answers, the way some networks' servers behave:
// a UDP socket on 127.0.0.9:53 and, bind-mounted over /etc/resolv.conf while it lives, a resolver
// configuration that waits `timeout_s` seconds for it (one attempt). The hosts file of the network
// test kit's namespace must not hold the name asked for. Needs that namespace (root, own mounts).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace dns_tests
{
    class silent_dns
    {
    public:
        explicit silent_dns(int timeout_s = 20)
        {
            socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in where{};
            where.sin_family = AF_INET;
            where.sin_port = htons(53);
            ::inet_pton(AF_INET, "127.0.0.9", &where.sin_addr);
            if (::bind(socket_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0)
                throw std::runtime_error("cannot bind 127.0.0.9:53");
            std::ofstream(config_) << "nameserver 127.0.0.9\noptions timeout:" << timeout_s << " attempts:1\n";
            if (::mount(config_.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
                throw std::runtime_error("cannot mount a resolver configuration");
        }
        ~silent_dns()
        {
            ::umount2("/etc/resolv.conf", 0);
            ::close(socket_);
            std::filesystem::remove(config_);
        }
        silent_dns(const silent_dns&) = delete;
        silent_dns& operator=(const silent_dns&) = delete;

        // Reads queries until one arrives (true) or the time is up; none is ever answered.
        bool wait_for_query(std::chrono::milliseconds timeout)
        {
            pollfd entry{socket_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0)
                return false;
            char query[512];
            return ::recv(socket_, query, sizeof query, 0) > 0;
        }

    private:
        int socket_ = -1;
        // Other runs share /tmp.
        std::filesystem::path config_ = std::filesystem::temp_directory_path() /
                                        ("norla-silent-resolv-" + std::to_string(::getpid()) + ".conf");
    };
}
