// Starting the built setup program in a test, and looking at its window on the test's display.
#pragma once

#include <stb_image.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a child process with a chosen environment, collects its standard error through a pipe,
// and inspects X windows by running command-line tools. A program forks and executes in its
// constructor; wait and standard_error then pull text from the pipe, and the destructor ends a
// child that was not waited for. The window helpers go through command_output: wait_for_window
// polls for an id, which viewable and screenshot take. They look at the test's own $DISPLAY,
// whatever environment the child was given.
extern char** environ;

namespace testing_support
{
    inline const char* program_path() { return NORLA_BINARY_DIR "/norlasetup"; }

    // Environment changes for a child: a value sets the variable, nullopt removes it.
    using environment_changes = std::map<std::string, std::optional<std::string>>;

    inline const environment_changes no_display = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};

    // A running setup program with its standard error read through a pipe.
    class program
    {
    public:
        program(const std::vector<std::string>& arguments, const environment_changes& changes,
                const std::string& path = program_path())
        {
            std::vector<std::string> environment;
            for (char** entry = environ; *entry; ++entry)
            {
                const std::string text = *entry;
                const std::string name = text.substr(0, text.find('='));
                // Inherited variables named in the changes are dropped here and those with a value
                // added back below, so no name appears twice. "DISPLAY=:5" has the name "DISPLAY";
                // mapped to nullopt, it is gone from the child.
                if (!changes.count(name))
                    environment.push_back(text);
            }
            for (const auto& [name, value] : changes)
                if (value)
                    environment.push_back(name + "=" + *value);
            std::vector<std::string> argv_text{path};
            argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());

            int channel[2];
            // Close-on-exec keeps both pipe ends out of the executed program; dup2 clears the flag
            // on its copy, so descriptor 2 alone stays open there.
            if (pipe2(channel, O_CLOEXEC) != 0)
                return;
            pid_ = fork();
            if (pid_ == 0)
            {
                dup2(channel[1], 2);
                std::vector<char*> argv, envp;
                for (auto& a : argv_text)
                    argv.push_back(a.data());
                argv.push_back(nullptr);
                for (auto& e : environment)
                    envp.push_back(e.data());
                envp.push_back(nullptr);
                execve(argv[0], argv.data(), envp.data());
                // Reached only when execve fails. _exit skips the exit handlers and stream
                // flushing of the test process this child was copied from.
                _exit(127);
            }
            // The parent must give up its write end, or reading would never meet end of file once
            // the child is gone.
            close(channel[1]);
            error_ = channel[0];
        }

        ~program()
        {
            // A known status means the child is already reaped and its pid may belong to another
            // process, so it is not signalled. Otherwise waitpid after the kill leaves no zombie.
            if (pid_ > 0 && !status_)
            {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
            if (error_ >= 0)
                close(error_);
        }

        // An object owns its child and its pipe end; a copy would kill and close them twice.
        program(const program&) = delete;
        program& operator=(const program&) = delete;

        pid_t pid() const { return pid_; }

        void signal(int number) const { kill(pid_, number); }

        // Waits for the end; the exit status, or nullopt after the timeout (the program is then killed).
        std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10))
        {
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            while (!status_)
            {
                // Reading while waiting keeps a talkative child from blocking on a full pipe; the
                // 20 ms also paces the loop while the pipe is quiet.
                drain(20);
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_)
                    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                else if (std::chrono::steady_clock::now() > deadline)
                    return std::nullopt;
            }
            // Fetches what the child wrote between the last read and its end.
            drain(0);
            return status_;
        }

        bool running()
        {
            int status = 0;
            return !status_ && waitpid(pid_, &status, WNOHANG) == 0;
        }

        const std::string& standard_error()
        {
            drain(0);
            return error_text_;
        }

    private:
        void drain(int wait_ms)
        {
            pollfd entry{error_, POLLIN, 0};
            while (error_ >= 0 && poll(&entry, 1, wait_ms) > 0)
            {
                char buffer[1024];
                const ssize_t n = read(error_, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                error_text_.append(buffer, static_cast<std::size_t>(n));
                // Only the first poll waits; later rounds take what is already there and return.
                wait_ms = 0;
            }
        }

        pid_t pid_ = -1;
        int error_ = -1;
        std::string error_text_;
        std::optional<int> status_;
    };

    // The output of a shell command.
    inline std::string command_output(const std::string& command)
    {
        std::string output;
        // Captures standard output only, so a command that wants its errors included adds 2>&1.
        // The exit status is dropped, and a failed popen gives an empty string.
        if (FILE* pipe = popen(command.c_str(), "r"))
        {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                output.append(buffer, n);
            pclose(pipe);
        }
        return output;
    }

    // The X window id of the top-level window with this title on $DISPLAY, or "".
    inline std::string find_window(const std::string& title)
    {
        const std::string tree = command_output("xwininfo -root -tree 2>/dev/null");
        std::smatch match;
        // The title goes into the pattern unescaped, between quotes so that a longer title does
        // not match. From 0x1400003 "Norla Launcher Setup" the group takes 0x1400003.
        const std::regex line("(0x[0-9a-f]+) \"" + title + "\"");
        return std::regex_search(tree, match, line) ? match[1].str() : "";
    }

    inline bool viewable(const std::string& window)
    {
        return command_output("xwininfo -id " + window + " 2>/dev/null").find("IsViewable") != std::string::npos;
    }

    // Waits until the window with that title is mapped; its id, or "" after the timeout.
    inline std::string wait_for_window(const std::string& title,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline)
        {
            const std::string id = find_window(title);
            // The tree also lists windows that are not mapped yet, so finding the id is not
            // enough.
            if (!id.empty() && viewable(id))
                return id;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }

    // A screenshot of one window as RGB pixels.
    struct picture
    {
        int width = 0, height = 0;
        std::vector<unsigned char> rgb;

        bool near(int x, int y, int r, int g, int b, int tolerance) const
        {
            // Rows are stored top to bottom, three bytes a pixel: at width 550, (15, 305) starts
            // at (305 * 550 + 15) * 3 = 503295. The point must lie inside the picture; nothing
            // checks it.
            const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
                   std::abs(p[2] - b) <= tolerance;
        }

        std::string at(int x, int y) const
        {
            const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
        }
    };

    inline std::optional<picture> screenshot(const std::string& window, const std::string& file)
    {
        // Bounded: import can hang on a window that goes away while it reads it.
        command_output("timeout 20 import -window " + window + " png:" + file + " 2>/dev/null");
        int width = 0, height = 0, channels = 0;
        // The final 3 makes stb_image deliver RGB whatever the PNG holds, which the three-byte
        // indexing in picture relies on. A file that is absent or unreadable gives null.
        unsigned char* data = stbi_load(file.c_str(), &width, &height, &channels, 3);
        if (!data)
            return std::nullopt;
        picture shot{width, height, std::vector<unsigned char>(data, data + static_cast<std::size_t>(width) * height * 3)};
        stbi_image_free(data);
        return shot;
    }
}
