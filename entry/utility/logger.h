// The process-wide log: one file per run, whole lines, written from any thread.
#pragma once

#include <cstdio>
#include <mutex>
#include <version>

#ifdef __cpp_lib_source_location
#include <source_location>
namespace utility
{
    using source_location = std::source_location;
}
#else
namespace utility
{
    // clang 14 with libstdc++ 12 (the fuzzing build) has no std::source_location; the compiler's
    // builtins give the same facts about the call site.
    class source_location
    {
    public:
        static constexpr source_location current(const char* file = __builtin_FILE(),
                                                 const char* function = __builtin_FUNCTION(),
                                                 unsigned line = __builtin_LINE()) noexcept
        {
            source_location where;
            where.file_ = file;
            where.function_ = function;
            where.line_ = line;
            return where;
        }
        constexpr const char* file_name() const noexcept { return file_; }
        constexpr const char* function_name() const noexcept { return function_; }
        constexpr unsigned line() const noexcept { return line_; }
        constexpr unsigned column() const noexcept { return 0; }

    private:
        const char* file_ = "";
        const char* function_ = "";
        unsigned line_ = 0;
    };
}
#endif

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
    void report_exception(logger& log, source_location where = source_location::current());
}
