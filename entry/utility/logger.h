// The process-wide log: one file per run, whole lines, written from any thread.
#pragma once

#include <cstdio>
#include <mutex>
#include <source_location>

namespace utility
{
    struct logger
    {
        std::mutex mutex;
        bool enabled = false;  // set by main once the log file is open
        std::FILE* file = nullptr;

        // Levels 0 to 5: debug, information, success, warning, failure, fatal. Levels 4 and 5 are flushed.
        // The format is always a literal of ours; outside text goes in as an argument.
        void write(unsigned int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    };

    extern logger* const global_logger;

    // Writes the exception being handled as one failure line naming the catch site; call from a catch block.
    void report_exception(logger& log, std::source_location where = std::source_location::current());
}
