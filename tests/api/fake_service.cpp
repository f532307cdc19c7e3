/*
 * Starts the Python service as a child process and drives it over plain HTTP on loopback. The
 * constructor blocks until the child prints one line of JSON, and takes the control port from it;
 * every later call opens a connection of its own to that port. This side keeps only the process id
 * and the port: configuration, sessions and the request log live in the child and carry over from
 * test to test until a reset. The destructor stops the child and waits for it to end.
 */
#include "api/fake_service.h"

#include "config/build_settings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

// POSIX leaves this declaration to the program. It is passed on so that the child inherits the
// test's environment.
extern char** environ;

namespace testing_support
{
    using nlohmann::json;

    // Asks for "Connection: close" and reads until the peer closes, so the reply's own length
    // header is not needed. Throws when there is no usable reply; an HTTP error status is returned
    // to the caller like any other.
    plain_reply plain_http(unsigned short port, const std::string& method, const std::string& target,
                           const std::string& body)
    {
        // Close-on-exec keeps the socket out of processes that are started while it is open.
        const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (sock < 0)
            throw std::runtime_error("socket failed");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        {
            close(sock);
            throw std::runtime_error("cannot reach the fake service's control port");
        }
        const std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        // A write may take only part of the data, so the loop goes on from what was sent.
        for (std::size_t sent = 0; sent < request.size();)
        {
            const ssize_t n = write(sock, request.data() + sent, request.size() - sent);
            if (n <= 0)
            {
                close(sock);
                throw std::runtime_error("control request failed");
            }
            sent += static_cast<std::size_t>(n);
        }
        std::string reply;
        char buffer[65536];
        for (ssize_t n; (n = read(sock, buffer, sizeof buffer)) > 0;)
            reply.append(buffer, static_cast<std::size_t>(n));
        close(sock);
        const std::size_t head_end = reply.find("\r\n\r\n");
        if (reply.rfind("HTTP/1.1 ", 0) != 0 || head_end == std::string::npos)
            throw std::runtime_error("bad control reply");
        // "HTTP/1.1 " is 9 characters, so in "HTTP/1.1 200 OK" the number starts at offset 9 and
        // atoi stops at the space. The 4 skips the blank line that ends the headers.
        return {std::atoi(reply.c_str() + 9), reply.substr(head_end + 4)};
    }

    fake_service::fake_service(const json& config)
    {
        const char* certs = std::getenv("NORLA_TEST_CERTS");
        if (!certs)
            throw std::runtime_error("the fake service needs the network test kit (NORLA_TEST_CERTS)");
        int out[2];
        // Both ends close by themselves when the child starts its program. The copy that dup2
        // makes as descriptor 1 does not inherit the flag, so the child's standard output stays
        // connected.
        if (pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // argv needs writable char pointers, so each argument sits in a named string that lives
        // until the spawn call has returned.
        std::string program = "python3";
        std::string script = NORLA_SOURCE_DIR "/tests/api/fake_service.py";
        std::string certs_flag = "--certs", certs_value = certs;
        std::string config_flag = "--config", config_value = config.dump();
        // The process id in the folder name keeps test programs that run side by side apart.
        std::string work_flag = "--work", work_value = std::string(certs) + "/fake-" + std::to_string(getpid());
        // The service host resolves to nothing usable here, so the setup reaches the service at its
        // two built-in addresses, as it does on a network that blocks the name.
        std::string listen_flag = "--listen";
        std::string first = std::string(config::build::service_fallback_addresses[0]) + ":443";
        std::string second = std::string(config::build::service_fallback_addresses[1]) + ":443";
        char* argv[] = {program.data(),     script.data(),       certs_flag.data(),  certs_value.data(),
                        config_flag.data(), config_value.data(), work_flag.data(),   work_value.data(),
                        listen_flag.data(), first.data(),        listen_flag.data(), second.data(),
                        nullptr};
        // Returns an error number directly, with 0 for success, rather than -1 and errno.
        const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // While this process held the write end, a child that died early would never cause an end
        // of file, and the read below would wait forever.
        close(out[1]);
        if (spawned != 0)
        {
            close(out[0]);
            throw std::runtime_error("cannot start python3");
        }
        std::string line;
        char c;
        // Stops at the newline or when the child closes its output. In the second case the line is
        // empty or cut off and fails the check below.
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        // With `false` a syntax error yields a discarded value instead of an exception, so the
        // error below can quote the line. The object test must come first, because `value` throws
        // on anything else.
        const json ready = json::parse(line, nullptr, false);
        if (!ready.is_object() || !ready.value("ready", false))
            throw std::runtime_error("the fake service did not start: " + line);
        control_port_ = ready["control"].get<unsigned short>();
    }

    fake_service::~fake_service()
    {
        // A pid of -1 passed to kill would signal every process the caller may signal.
        if (pid_ > 0)
        {
            kill(pid_, SIGTERM);
            // Reaps the child, so no zombie stays behind.
            waitpid(pid_, nullptr, 0);
        }
    }

    json fake_service::control(const std::string& method, const std::string& target, const std::string& body)
    {
        const plain_reply reply = plain_http(control_port_, method, target, body);
        if (reply.status != 200)
            throw std::runtime_error("control request " + target + " answered " + std::to_string(reply.status));
        return json::parse(reply.body);
    }

    // ASCII only: the fake reads request bodies as Latin-1.
    json fake_service::configure(const json& changes)
    {
        return control("POST", "/control/configure", changes.dump(-1, ' ', true));
    }
    json fake_service::reset() { return control("POST", "/control/reset"); }
    json fake_service::requests() { return control("GET", "/control/requests"); }
    json fake_service::sessions() { return control("GET", "/control/sessions"); }

    json fake_service::requests_to(const std::string& path)
    {
        json found = json::array();
        // The query is cut off before comparing: "/a?b=1" matches "/a". Without a '?' find returns
        // npos, and substr keeps the whole target.
        for (const auto& request : requests())
            if (request["target"].get<std::string>().substr(0, request["target"].get<std::string>().find('?')) == path)
                found.push_back(request);
        return found;
    }

    bool fake_service::decide(const std::string& session_id, const std::string& decision)
    {
        // Does not go through `control`, which throws on any status but 200: here a refusal is an
        // ordinary answer. The id is sent without percent-encoding, which is enough for letters,
        // digits, '-' and '_'.
        return plain_http(control_port_, "POST", "/account/decide", "launcher=" + session_id + "&decision=" + decision)
                   .status == 200;
    }

    // HTTP header names ignore case, so both sides are lowered. The first match wins, and an
    // absent header gives the same "" as an empty one.
    std::string fake_service::header(const json& request, const std::string& name)
    {
        auto lower = [](std::string text) {
            // Taken as unsigned char because tolower is undefined for negative values.
            std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
            return text;
        };
        for (const auto& pair : request["headers"])
            if (lower(pair[0].get<std::string>()) == lower(name))
                return pair[1].get<std::string>();
        return {};
    }
}
