// Points the process-wide log at a temporary file for one test and reads back what was written.
#pragma once

#include "utility/logger.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support
{
    // Swaps the global logger's file and enabled flag for its own while the object lives, and puts
    // both back on destruction. Both swaps and the reading in text() hold the logger's mutex, and
    // lines() and count() work on the string that text() returns. Captures that overlap must end
    // in reverse order, since each one puts back what it found.
    class log_capture
    {
    public:
        log_capture() : file_(std::tmpfile())
        {
            if (!file_)
                throw std::runtime_error("tmpfile failed");
            std::lock_guard lock(utility::global_logger->mutex);
            saved_file_ = utility::global_logger->file;
            saved_enabled_ = utility::global_logger->enabled;
            utility::global_logger->file = file_;
            utility::global_logger->enabled = true;
        }

        ~log_capture()
        {
            {
                // The old file goes back before file_ is closed, so the logger is not left
                // pointing at a closed stream.
                std::lock_guard lock(utility::global_logger->mutex);
                utility::global_logger->file = saved_file_;
                utility::global_logger->enabled = saved_enabled_;
            }
            std::fclose(file_);
        }

        log_capture(const log_capture&) = delete;
        log_capture& operator=(const log_capture&) = delete;

        std::string text() const
        {
            std::lock_guard lock(utility::global_logger->mutex);
            std::fflush(file_);
            std::string all;
            std::rewind(file_);
            char chunk[4096];
            for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file_)) > 0;)
                all.append(chunk, got);
            // Reading moved the stream's position, so it goes back to the end, where the next log
            // write then lands.
            std::fseek(file_, 0, SEEK_END);
            return all;
        }

        // The lines written so far, each with its line feed.
        std::vector<std::string> lines() const
        {
            const std::string all = text();
            std::vector<std::string> found;
            for (std::size_t start = 0; start < all.size();)
            {
                const std::size_t end = all.find('\n', start);
                // With no line feed left, the rest of the text is the last entry: "a\nb" gives
                // "a\n" and "b".
                const std::size_t stop = end == std::string::npos ? all.size() : end + 1;
                found.push_back(all.substr(start, stop - start));
                start = stop;
            }
            return found;
        }

        // How many times the text occurs.
        std::size_t count(const std::string& needle) const
        {
            const std::string all = text();
            std::size_t found = 0;
            // Moving on by one character also counts overlaps: "aa" occurs twice in "aaa".
            for (std::size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1))
                ++found;
            return found;
        }

    private:
        std::FILE* file_;
        std::FILE* saved_file_ = nullptr;
        bool saved_enabled_ = false;
    };
}
