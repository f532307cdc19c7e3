// Looks for copies of a secret in this process's writable memory (heap, stacks, data), the way
// someone reading a core file or /proc/PID/mem would. The needle should itself live in read-only
// memory (a string literal), so the search does not find the test's own copy.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace testing_support
{
    struct memory_hit
    {
        std::uintptr_t address;
        std::string mapping;  // the line of /proc/self/maps it lies in
    };

    namespace memory_scan_detail
    {
        // The secret as UTF-8 bytes (unit 1) or as 32-bit wide characters (unit 4), compared in place.
        inline bool matches_at(const char* at, std::string_view needle, std::size_t unit)
        {
            for (std::size_t i = 0; i < needle.size(); ++i)
            {
                if (at[i * unit] != needle[i])
                    return false;
                for (std::size_t zero = 1; zero < unit; ++zero)
                    if (at[i * unit + zero] != 0)
                        return false;
            }
            return true;
        }
    }

    namespace memory_scan_detail
    {
        struct scan
        {
            std::string_view needle;
            int memory;
            char* buffer;
            std::size_t chunk;
            std::vector<memory_hit>& hits;
            std::set<std::uintptr_t>& seen;  // chunks overlap a little, so a copy across their border is seen once

            void range(std::uintptr_t start, std::uintptr_t end, const std::string& line)
            {
                const std::size_t overlap = needle.size() * 4;
                for (std::uintptr_t at = start; at < end;)
                {
                    const std::size_t want = std::min<std::uintptr_t>(chunk, end - at);
                    const ssize_t got = pread(memory, buffer, want, static_cast<off_t>(at));
                    if (got <= 0)
                        break;
                    const auto size = static_cast<std::size_t>(got);
                    for (std::size_t unit : {std::size_t{1}, std::size_t{4}})
                    {
                        const std::size_t span = needle.size() * unit;
                        for (std::size_t i = 0; i + span <= size; ++i)
                            if (buffer[i] == needle[0] && matches_at(buffer + i, needle, unit) &&
                                seen.insert(at + i).second)
                                hits.push_back({at + i, line});
                    }
                    at += size > overlap && size == want && at + size < end ? size - overlap : size;
                }
            }

            // Only the pages that were ever touched can hold anything: the address sanitizer maps
            // terabytes of shadow memory that stay untouched, and reading all of it would take hours.
            void resident_parts(std::uintptr_t start, std::uintptr_t end, const std::string& line)
            {
                const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
                constexpr std::uintptr_t window = std::uintptr_t{1} << 30;
                std::vector<unsigned char> resident(window / page);
                for (std::uintptr_t at = start; at < end; at += window)
                {
                    const std::uintptr_t stop = std::min(end, at + window);
                    if (mincore(reinterpret_cast<void*>(at), stop - at, resident.data()) != 0)
                    {
                        range(at, stop, line);
                        continue;
                    }
                    for (std::uintptr_t run = at; run < stop;)
                    {
                        if (!(resident[(run - at) / page] & 1))
                        {
                            run += page;
                            continue;
                        }
                        std::uintptr_t run_end = run + page;
                        while (run_end < stop && (resident[(run_end - at) / page] & 1))
                            run_end += page;
                        range(run, run_end, line);
                        run = run_end;
                    }
                }
            }
        };
    }

    // Every place in a writable private mapping that holds the needle, in either form.
    inline std::vector<memory_hit> find_in_writable_memory(std::string_view needle)
    {
        constexpr std::size_t chunk = 1 << 20;
        // The scan's own buffer is a mapping of its own, skipped, so it never finds what it just read.
        void* mapped = mmap(nullptr, chunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        std::vector<memory_hit> hits;
        std::set<std::uintptr_t> seen;
        if (mapped == MAP_FAILED)
            return hits;
        char* buffer = static_cast<char*>(mapped);
        const auto own = reinterpret_cast<std::uintptr_t>(buffer);
        const int memory = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
        std::ifstream maps("/proc/self/maps");
        std::vector<std::string> lines;
        for (std::string line; std::getline(maps, line);)
            lines.push_back(line);
        memory_scan_detail::scan scan{needle, memory, buffer, chunk, hits, seen};
        for (const std::string& line : lines)
        {
            std::uintptr_t start = 0, end = 0;
            char permissions[5] = {};
            if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, permissions) != 3)
                continue;
            if (permissions[0] != 'r' || permissions[1] != 'w' || start == own || line.find("[vvar]") != std::string::npos)
                continue;
            scan.resident_parts(start, end, line);
        }
        close(memory);
        munmap(mapped, chunk);
        return hits;
    }

    inline std::string describe(const std::vector<memory_hit>& hits)
    {
        std::ostringstream text;
        for (const memory_hit& hit : hits)
            text << std::hex << "0x" << hit.address << " in " << hit.mapping << "\n";
        return text.str();
    }
}
