// The network test kit from C++: starting server.py with a config, reading what it saw, and making
// extra certificates with certs.py. Meant for tests that run inside netns.sh (see README.md).
#pragma once

#include "utility/child_wait.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testing_support::net
{
    // True inside netns.sh, where port 443, the test addresses and the test CA are available.
    inline bool in_namespace()
    {
        const char* flag = std::getenv("NORLA_NETNS");
        return flag && std::string(flag) == "1";
    }

    inline std::filesystem::path kit_folder() { return std::filesystem::path(NORLA_SOURCE_DIR) / "tests/support/net"; }

    // The certificate folder of this run; `cert("server")` is the path without ".pem"/".key".
    inline std::filesystem::path certs_folder()
    {
        const char* folder = std::getenv("NORLA_TEST_CERTS");
        if (!folder)
            throw std::runtime_error("NORLA_TEST_CERTS is not set: run the test through netns.sh");
        return folder;
    }
    inline std::string cert(const std::string& name) { return (certs_folder() / name).string(); }

    // Runs a program with arguments and waits; throws when it cannot start or exits non-zero.
    inline void run(const std::vector<std::string>& command)
    {
        std::vector<char*> argv;
        for (const auto& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        pid_t child = 0;
        if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("could not start " + command[0]);
        int status = 0;
        utility::wait_for_child(child, status);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error(command[0] + " failed");
    }

    // certs.py <verb> <certs folder> <arguments>: e.g. certs("leaf", {"crl", "--crl-url", url}).
    inline void certs(const std::string& verb, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{"python3", (kit_folder() / "certs.py").string(), verb,
                                         certs_folder().string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        run(command);
    }

    // One listener of the server config; see README.md for `mode`, `refuse_sni` and the routes.
    inline nlohmann::json tls_listener(const std::string& address, nlohmann::json routes,
                                       const std::string& certificate = "server", int port = 443)
    {
        return {{"address", address}, {"port", port}, {"tls", true}, {"cert", cert(certificate)},
                {"routes", std::move(routes)}};
    }
    inline nlohmann::json plain_listener(const std::string& address, nlohmann::json routes, int port = 80)
    {
        return {{"address", address}, {"port", port}, {"tls", false}, {"routes", std::move(routes)}};
    }

    // server.py with the given listeners, running while the object lives.
    class server
    {
    public:
        // server(tls_listener(...), plain_listener(...), ...)
        template <class... More>
        explicit server(const nlohmann::json& first, const More&... more)
            : server(std::vector<nlohmann::json>{first, nlohmann::json(more)...}, 0)
        {
        }

    private:
        server(std::vector<nlohmann::json> listeners, int)
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "norla-server-XXXXXX").string();
            if (!mkdtemp(pattern.data()))
                throw std::runtime_error("mkdtemp failed");
            folder_ = pattern;
            const nlohmann::json config{{"events", (folder_ / "events.jsonl").string()},
                                        {"listeners", listeners}};
            std::ofstream(folder_ / "config.json") << config.dump();
            start();
        }

    public:
        ~server()
        {
            if (child_ > 0)
            {
                kill(child_, SIGTERM);
                int status = 0;
                waitpid(child_, &status, 0);
            }
            if (output_ >= 0)
                close(output_);
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }

        server(const server&) = delete;
        server& operator=(const server&) = delete;

        int port(std::size_t listener) const { return ports_.at(listener); }

        // Every event so far, or those of one kind: "accept", "handshake", "handshake_failed",
        // "request", "no_request", "connection_error".
        std::vector<nlohmann::json> events(const std::string& kind = "") const
        {
            std::vector<nlohmann::json> found;
            std::ifstream in(folder_ / "events.jsonl");
            for (std::string line; std::getline(in, line);)
            {
                auto event = nlohmann::json::parse(line, nullptr, false);
                if (event.is_object() && (kind.empty() || event.value("event", "") == kind))
                    found.push_back(std::move(event));
            }
            return found;
        }

        // Waits until at least `count` events of the kind were written (the server notes some
        // after the client has already moved on), or the time is up; returns what is there.
        std::vector<nlohmann::json> wait_events(const std::string& kind, std::size_t count,
                                                std::chrono::milliseconds limit = std::chrono::seconds(5)) const
        {
            const auto until = std::chrono::steady_clock::now() + limit;
            auto found = events(kind);
            while (found.size() < count && std::chrono::steady_clock::now() < until)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                found = events(kind);
            }
            return found;
        }

    private:
        void start()
        {
            int pipe_ends[2];
            if (pipe(pipe_ends) != 0)
                throw std::runtime_error("pipe failed");
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
            posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
            const std::string script = (kit_folder() / "server.py").string();
            const std::string config = (folder_ / "config.json").string();
            char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()),
                            const_cast<char*>(config.c_str()), nullptr};
            const int started = posix_spawnp(&child_, "python3", &actions, nullptr, argv, environ);
            posix_spawn_file_actions_destroy(&actions);
            close(pipe_ends[1]);
            output_ = pipe_ends[0];
            if (started != 0)
                throw std::runtime_error("could not start server.py");
            const auto ready = nlohmann::json::parse(read_line(), nullptr, false);
            if (!ready.is_object() || !ready.value("ready", false))
                throw std::runtime_error("server.py did not start (see its error output)");
            ports_ = ready["ports"].get<std::vector<int>>();
        }

        std::string read_line()
        {
            std::string line;
            char c = 0;
            for (;;)
            {
                pollfd entry{output_, POLLIN, 0};
                if (poll(&entry, 1, 10'000) <= 0 || read(output_, &c, 1) != 1 || c == '\n')
                    return line;
                line += c;
            }
        }

        std::filesystem::path folder_;
        pid_t child_ = -1;
        int output_ = -1;
        std::vector<int> ports_;
    };
}

// First line of a test that needs the private namespace of netns.sh.
#define NORLA_REQUIRE_NETNS()                                                                             \
    do                                                                                                     \
    {                                                                                                      \
        if (!testing_support::net::in_namespace())                                                         \
            GTEST_SKIP() << "needs the private network namespace of tests/support/net/netns.sh";           \
    } while (false)
