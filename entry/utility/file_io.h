// Descriptor-level file work shared by every place that opens a file, pipe or eventfd by hand.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

namespace utility
{
    // Owns one descriptor, so every way out of a scope closes it.
    class unique_fd
    {
    public:
        unique_fd() = default;
        explicit unique_fd(int fd) : fd_(fd) {}
        ~unique_fd() { reset(); }
        unique_fd(unique_fd&& other) noexcept : fd_(other.release()) {}
        unique_fd& operator=(unique_fd&& other) noexcept;
        unique_fd(const unique_fd&) = delete;
        unique_fd& operator=(const unique_fd&) = delete;

        int get() const { return fd_; }
        explicit operator bool() const { return fd_ >= 0; }
        // Hands the descriptor to a new owner (an Asio object); this one no longer closes it.
        int release();
        void reset(int fd = -1);
        // Closes now; false when close reports an error (a delayed write error on some file systems).
        // A failed close is not repeated: the descriptor is gone either way.
        bool close();

    private:
        int fd_ = -1;
    };

    // Writes every byte, repeating after a signal; false on an error or a write that makes no progress.
    bool write_all(int fd, const void* data, std::size_t size);

    // Appends what the descriptor gives up to its end, repeating after a signal, but never more than
    // `limit` + 1 bytes, so that a caller sees a source holding more than it takes. False on a read
    // error, with errno set and what was read until then kept.
    bool read_up_to(int fd, std::string& out, std::size_t limit = std::numeric_limits<std::size_t>::max() - 1);
}
