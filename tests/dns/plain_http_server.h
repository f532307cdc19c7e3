// A plain-HTTP server on a loopback address for the CRL tests: it answers each request with what
// the test's handler returns, records every request head, and can hold a connection open without
// answering. Connections are served one at a time on the server's own thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace dns_tests
{
    // A handler gets one of these from reply() or redirect() with hang false, or sets hang itself;
    // bytes are then not sent at all.
    struct http_reply
    {
        std::string bytes;   // the whole response, status line to body
        bool hang = false;   // accept the request and never answer
    };

    // Content-Length is taken from the body, so reply(200, "ab") announces 2 and ends in a blank
    // line and "ab". Each line in extra_headers must bring its own CRLF, since "Connection: close"
    // follows it directly.
    inline http_reply reply(int status, const std::string& body, const std::string& extra_headers = "")
    {
        return {"HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n" + extra_headers + "Connection: close\r\n\r\n" + body,
                false};
    }

    inline http_reply redirect(int status, const std::string& location)
    {
        return reply(status, "", "Location: " + location + "\r\n");
    }

    // A loopback port that refuses connections for as long as this lives: bound, never listening,
    // so no other test can take it meanwhile.
    class refusing_port
    {
    public:
        refusing_port()
        {
            fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // The port is left at zero, so the kernel picks a free one and getsockname() reads
            // back which.
            sockaddr_in where{};
            where.sin_family = AF_INET;
            where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof where;
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
                ::getsockname(fd_, reinterpret_cast<sockaddr*>(&where), &length) != 0)
                throw std::runtime_error("cannot reserve a port");
            port_ = ntohs(where.sin_port);
        }
        ~refusing_port() { ::close(fd_); }
        // A copy would close the same descriptor a second time.
        refusing_port(const refusing_port&) = delete;
        refusing_port& operator=(const refusing_port&) = delete;

        std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    private:
        int fd_ = -1;
        std::uint16_t port_ = 0;
    };

    class plain_http_server
    {
    public:
        using handler = std::function<http_reply(const std::string& target)>;

        explicit plain_http_server(handler answer, const char* address = "127.0.0.1", std::uint16_t port = 0)
            : answer_(std::move(answer))
        {
            listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // Lets a fixed port be bound again while connections of an earlier server on it still
            // linger in TIME_WAIT.
            const int on = 1;
            ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in where{};
            where.sin_family = AF_INET;
            where.sin_port = htons(port);
            ::inet_pton(AF_INET, address, &where.sin_addr);
            if (::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(listener_, 16) != 0)
                throw std::runtime_error(std::string("cannot listen on ") + address);
            // With port 0 the real number exists only after bind(), so it is read back for port()
            // and url().
            socklen_t length = sizeof where;
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &length);
            port_ = ntohs(where.sin_port);
            stop_ = ::eventfd(0, EFD_CLOEXEC);
            // Started last, because serve() uses the listener and the eventfd at once. A client
            // may connect before the thread runs; the connection waits in the listen queue.
            thread_ = std::thread([this] { serve(); });
        }

        ~plain_http_server()
        {
            // An eventfd takes writes of eight bytes. Nothing reads the value back, so the
            // descriptor stays readable and every later wait_for() sees the stop too.
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(stop_, &one, sizeof one);
            // The thread polls both descriptors until it ends, so they are closed only after the
            // join. A handler that never returns would block here.
            thread_.join();
            ::close(listener_);
            ::close(stop_);
        }

        plain_http_server(const plain_http_server&) = delete;
        plain_http_server& operator=(const plain_http_server&) = delete;

        std::uint16_t port() const { return port_; }

        std::string url(const std::string& path) const
        {
            return "http://127.0.0.1:" + std::to_string(port_) + path;
        }

        std::vector<std::string> requests() const
        {
            // Returns a copy made under the lock, so the caller can go through it while the server
            // thread records more.
            std::lock_guard lock(mutex_);
            return requests_;
        }

        std::size_t request_count() const { return requests().size(); }

    private:
        // False when the server is stopping.
        bool wait_for(int fd) const
        {
            // poll() skips a negative descriptor, so wait_for(-1) watches the stop alone.
            pollfd watched[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
            // A failed poll(), such as one interrupted by a signal, is simply tried again.
            while (::poll(watched, 2, -1) < 0)
            {
            }
            // The stop wins when both are ready. A hang-up on fd also counts as ready; the read
            // that follows then ends the loop.
            return !(watched[1].revents & POLLIN);
        }

        void serve()
        {
            while (wait_for(listener_))
            {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    continue;
                std::string head;
                char chunk[4096];
                // A head may arrive in several pieces, so reading goes on until the blank line. A
                // client that leaves earlier is neither recorded nor answered.
                while (head.find("\r\n\r\n") == std::string::npos && wait_for(client))
                {
                    const ssize_t got = ::read(client, chunk, sizeof chunk);
                    if (got <= 0)
                        break;
                    head.append(chunk, static_cast<std::size_t>(got));
                }
                if (head.find("\r\n\r\n") != std::string::npos)
                {
                    {
                        // Recorded before the answer goes out, so a client that has its reply
                        // finds its request counted. The lock is released before the handler runs.
                        std::lock_guard lock(mutex_);
                        requests_.push_back(head);
                    }
                    // The target lies between the first two spaces: in "GET /a.crl HTTP/1.1" they
                    // are at 3 and 10, so start is 4 and the length 6.
                    const std::size_t start = head.find(' ') + 1;
                    const http_reply answer = answer_(head.substr(start, head.find(' ', start) - start));
                    if (answer.hang)
                        wait_for(-1);  // only the server's stop ends the wait
                    else
                        send_all(client, answer.bytes);
                }
                ::close(client);
            }
        }

        static void send_all(int fd, const std::string& bytes)
        {
            std::size_t done = 0;
            while (done < bytes.size())
            {
                // The client may hang up before it has read everything; without MSG_NOSIGNAL that
                // would raise SIGPIPE and end the test process.
                const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (sent <= 0)
                    return;
                done += static_cast<std::size_t>(sent);
            }
        }

        handler answer_;
        int listener_ = -1;
        int stop_ = -1;  // eventfd written by the destructor
        std::uint16_t port_ = 0;
        mutable std::mutex mutex_;
        std::vector<std::string> requests_;  // guarded by mutex_
        std::thread thread_;
    };
}
