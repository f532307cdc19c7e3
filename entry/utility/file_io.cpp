/*
 * Passes one descriptor between owners and loops over partial reads and writes, with a negative
 * number meaning that nothing is owned. The two loops only borrow their descriptor and leave it
 * open.
 */
#include "utility/file_io.h"

#include <cerrno>
#include <unistd.h>

namespace utility
{
    unique_fd& unique_fd::operator=(unique_fd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    int unique_fd::release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    void unique_fd::reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

    bool unique_fd::close()
    {
        if (fd_ < 0)
            return true;
        // The member is already -1 when the close runs, so the destructor can't later close a
        // reused number.
        return ::close(release()) == 0;
    }

    bool write_all(int fd, const void* data, std::size_t size)
    {
        const char* at = static_cast<const char*>(data);
        while (size > 0)
        {
            const ssize_t written = ::write(fd, at, size);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            at += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

    bool read_up_to(int fd, std::string& out, std::size_t limit)
    {
        char chunk[65'536];
        std::size_t taken = 0;
        while (taken <= limit)
        {
            // With limit 10 and 10 bytes taken, room is 1; one more byte makes taken 11 and ends
            // the loop. The largest size_t as limit would wrap room to 0, which reads as an
            // immediate end.
            const std::size_t room = limit - taken + 1;
            const ssize_t got = ::read(fd, chunk, room < sizeof chunk ? room : sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return false;
            if (got == 0)
                break;
            out.append(chunk, static_cast<std::size_t>(got));
            taken += static_cast<std::size_t>(got);
        }
        return true;
    }
}
