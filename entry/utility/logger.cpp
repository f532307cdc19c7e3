#include "utility/logger.h"

#include <boost/system/system_error.hpp>

#include <cstdarg>
#include <ctime>
#include <exception>
#include <system_error>
#include <unistd.h>

namespace utility
{
    namespace
    {
        // Constant-initialised, so the pointer is valid before any dynamic initialiser of another file
        // runs, and never destroyed, so threads may still log while static objects are torn down at exit.
        union never_destroyed
        {
            logger value;
            constexpr never_destroyed() : value() {}
            ~never_destroyed() {}
        };
        constinit never_destroyed the_logger;

        const char* tag_of(unsigned int level)
        {
            static constexpr const char* tags[] = {"[ debug ]",   "[ information ]", "[ success ]",
                                                   "[ warning ]", "[ failure ]",     "[ fatal ]"};
            return level < std::size(tags) ? tags[level] : "";
        }
    }

    constinit logger* const global_logger = &the_logger.value;

    void logger::write(unsigned int level, const char* format, ...)
    {
        std::lock_guard lock(mutex);
        if (!enabled)
            return;
        char message[4096];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(message, sizeof message, format, arguments);
        va_end(arguments);
        if (!file)
            return;
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::fprintf(file, " [ %02d:%02d:%02d ] [ tid:%lu ] %s %s\n", local.tm_hour, local.tm_min, local.tm_sec,
                     static_cast<unsigned long>(gettid()), tag_of(level), message);
        if (level == 4 || level == 5)
            std::fflush(file);
    }

    void report_exception(logger& log, source_location where)
    {
        const std::exception_ptr current = std::current_exception();
        if (!current)
            return;
        const char* function = where.function_name() ? where.function_name() : "";
        const char* file = where.file_name() ? where.file_name() : "";
        const auto line = static_cast<unsigned long>(where.line());
        try
        {
            std::rethrow_exception(current);
        }
        catch (const boost::system::system_error& error)
        {
            log.write(4, "Exception caught in %s (%s:%lu): %s [%s:%d]", function, file, line, error.what(),
                      error.code().category().name(), error.code().value());
        }
        catch (const std::system_error& error)
        {
            log.write(4, "Exception caught in %s (%s:%lu): %s [%s:%d]", function, file, line, error.what(),
                      error.code().category().name(), error.code().value());
        }
        catch (const std::exception& error)
        {
            log.write(4, "Exception caught in %s (%s:%lu): %s", function, file, line, error.what());
        }
        catch (...)
        {
            log.write(4, "Unknown C++ exception caught in %s (%s:%lu)", function, file, line);
        }
    }
}
