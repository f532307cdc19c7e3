// A D-Bus session bus of a test's own. Its configuration names no service folder but the one the test
// gives (none by default), so nothing the machine has installed can be started on it by activation:
// on a desktop machine any bus made from the standard session configuration starts the real
// file-chooser portal (or a keyring) on the first call, whatever stand-in the test meant to use. Only
// the services the test starts itself, or puts in its folder, are ever on this bus.
// While the object lives its address is DBUS_SESSION_BUS_ADDRESS; services it activates get this
// process's environment as it was when the bus started, plus the extra variables given.
#pragma once

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support
{
    class private_bus
    {
    public:
        explicit private_bus(const std::filesystem::path& service_folder = {},
                             const std::map<std::string, std::string>& service_environment = {})
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "norla-bus-XXXXXX").string();
            if (!mkdtemp(pattern.data()))
                throw std::runtime_error("mkdtemp failed");
            folder_ = pattern;
            write_configuration(service_folder);
            start(service_environment);
            if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
                saved_address_ = old;
            // Without a daemon the test must find no bus at all, never the one it runs on.
            const std::string used = address_.empty() ? "unix:path=" + (folder_ / "no-bus").string() : address_;
            setenv("DBUS_SESSION_BUS_ADDRESS", used.c_str(), 1);
        }

        ~private_bus()
        {
            if (saved_address_)
                setenv("DBUS_SESSION_BUS_ADDRESS", saved_address_->c_str(), 1);
            else
                unsetenv("DBUS_SESSION_BUS_ADDRESS");
            if (daemon_ > 0)
            {
                kill(daemon_, SIGTERM);
                waitpid(daemon_, nullptr, 0);
            }
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }

        private_bus(const private_bus&) = delete;
        private_bus& operator=(const private_bus&) = delete;

        // Empty when the daemon did not start.
        const std::string& address() const { return address_; }

        // What the daemon and the services it started wrote to standard error.
        std::string log() const
        {
            std::ifstream in(folder_ / "log");
            return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        }

    private:
        void write_configuration(const std::filesystem::path& service_folder) const
        {
            std::ofstream out(folder_ / "bus.conf");
            out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <type>session</type>\n"
                   // A socket in our own folder: abstract names are shared by everything on the machine.
                   "  <listen>unix:dir=" << folder_.native() << "</listen>\n"
                   "  <auth>EXTERNAL</auth>\n";
            if (!service_folder.empty())
                out << "  <servicedir>" << service_folder.native() << "</servicedir>\n";
            out << "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n";
        }

        void start(const std::map<std::string, std::string>& service_environment)
        {
            // Everything the child needs is made before the fork: the test may run threads.
            std::vector<std::string> environment;
            for (char** entry = environ; *entry; ++entry)
            {
                const std::string text = *entry;
                if (!service_environment.count(text.substr(0, text.find('='))))
                    environment.push_back(text);
            }
            for (const auto& [name, value] : service_environment)
                environment.push_back(name + "=" + value);
            std::vector<char*> envp;
            for (std::string& entry : environment)
                envp.push_back(entry.data());
            envp.push_back(nullptr);
            const std::string configuration = "--config-file=" + (folder_ / "bus.conf").string();
            const std::string log_path = (folder_ / "log").string();

            int out[2];
            if (pipe2(out, O_CLOEXEC) != 0)
                return;
            daemon_ = fork();
            if (daemon_ == 0)
            {
                dup2(out[1], 1);
                const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (log >= 0)
                    dup2(log, 2);
                char* const argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(configuration.c_str()),
                                      const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"),
                                      const_cast<char*>("--print-address=1"), nullptr};
                // A test may have narrowed PATH to its stand-in programs.
                execvpe("dbus-daemon", argv, envp.data());
                execve("/usr/bin/dbus-daemon", argv, envp.data());
                _exit(127);
            }
            close(out[1]);
            char buffer[512];
            ssize_t got;
            while ((got = read(out[0], buffer, sizeof buffer)) > 0)
            {
                address_.append(buffer, static_cast<std::size_t>(got));
                if (address_.find('\n') != std::string::npos)
                    break;
            }
            close(out[0]);
            if (const auto end = address_.find('\n'); end != std::string::npos)
                address_.erase(end);
        }

        std::filesystem::path folder_;
        pid_t daemon_ = -1;
        std::string address_;
        std::optional<std::string> saved_address_;
    };
}
