// Stands in for the launcher in the launch tests: writes what it was started with to the file named by
// NORLA_RECORDER_OUT (written beside it first, then renamed, so a reader never sees half a record).
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <signal.h>
#include <string>
#include <time.h>
#include <unistd.h>

namespace
{
    std::string open_descriptors()
    {
        std::string list;
        DIR* folder = opendir("/proc/self/fd");
        if (!folder)
            return "unknown";
        while (const dirent* entry = readdir(folder))
        {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == dirfd(folder))
                continue;
            list += (list.empty() ? "" : ",") + std::string(entry->d_name);
        }
        closedir(folder);
        return list;
    }

    // Any signal blocked at start shows here; sigprocmask reports the mask the program began with.
    std::string blocked_signals()
    {
        sigset_t mask;
        sigprocmask(SIG_SETMASK, nullptr, &mask);
        std::string list;
        for (int signal = 1; signal < NSIG; ++signal)
            if (sigismember(&mask, signal) == 1)
                list += (list.empty() ? "" : ",") + std::to_string(signal);
        return list;
    }
}

int main(int argc, char** argv)
{
    const char* out = std::getenv("NORLA_RECORDER_OUT");
    if (!out)
        return 2;
    // Lets a test end the process that started the recorder before anything is written.
    if (const char* delay = std::getenv("NORLA_RECORDER_DELAY_MS"))
    {
        const long ms = std::atol(delay);
        timespec left{ms / 1000, (ms % 1000) * 1000000};
        while (nanosleep(&left, &left) == -1)
        {
        }
    }
    const std::string descriptors = open_descriptors();
    char folder[4096] = {};
    if (!getcwd(folder, sizeof folder))
        return 3;
    const std::string partial = std::string(out) + ".part";
    {
        std::ofstream record(partial, std::ios::trunc);
        record << "pid=" << getpid() << "\n"
               << "session_leader=" << (getsid(0) == getpid() ? "yes" : "no") << "\n"
               << "cwd=" << folder << "\n"
               << "argc=" << argc << "\n";
        for (int i = 0; i < argc; ++i)
            record << "argv" << i << "=" << argv[i] << "\n";
        record << "fds=" << descriptors << "\n"
               << "blocked=" << blocked_signals() << "\n";
    }
    return std::rename(partial.c_str(), out) == 0 ? 0 : 4;
}
