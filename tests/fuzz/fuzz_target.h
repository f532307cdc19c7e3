// What every fuzz target of this folder defines: libFuzzer's entry points. A target checks what the
// parser promises about what it accepted and aborts (through fuzz_check) when a promise is broken,
// so both the fuzzer and the corpus replay report it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz
{
    inline std::string text_of(const std::uint8_t* data, std::size_t size)
    {
        return size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(data), size);
    }

    inline void check(bool condition, const char* what)
    {
        if (condition)
            return;
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}
