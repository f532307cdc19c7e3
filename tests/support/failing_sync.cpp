#include "support/failing_sync.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    // Armed from the test's thread, read by whichever thread syncs (the session's pool thread too).
    std::atomic<int> fsync_error{0};
    std::atomic<int> fdatasync_error{0};
    std::atomic<int> refusals{0};

    bool is_download_file(int fd)
    {
        char link[64];
        char target[PATH_MAX];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t length = ::readlink(link, target, sizeof target - 1);
        if (length <= 0)
            return false;
        target[length] = '\0';
        const char* name = std::strrchr(target, '/');
        return name && std::strncmp(name + 1, ".download-", 10) == 0;
    }

    // -1 with errno set when the armed error applies to this file, else the kernel's own answer.
    long refuse_or_pass(const std::atomic<int>& armed, long call, int fd)
    {
        const int error = armed.load();
        if (error != 0 && is_download_file(fd))
        {
            refusals.fetch_add(1);
            errno = error;
            return -1;
        }
        return ::syscall(call, fd);
    }
}

extern "C" int fsync(int fd) { return static_cast<int>(refuse_or_pass(fsync_error, SYS_fsync, fd)); }

extern "C" int fdatasync(int fd) { return static_cast<int>(refuse_or_pass(fdatasync_error, SYS_fdatasync, fd)); }

namespace testing_support
{
    failing_sync::failing_sync(sync_call call, int error)
    {
        (call == sync_call::fsync ? fsync_error : fdatasync_error).store(error);
    }

    failing_sync::~failing_sync()
    {
        fsync_error.store(0);
        fdatasync_error.store(0);
    }

    int failing_sync::refused() { return refusals.load(); }
}
