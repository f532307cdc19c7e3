// The one wipe of the program's secrets: it zeroes what a buffer holds, leaves an empty buffer alone
// (whose data pointer may be null, which the C library's wipe must never be handed), and the guard
// runs it on every way out of a scope unless the secret is handed on; after the traces' wipe the
// vector registers hold nothing of what was copied last.
#include "utility/wipe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace
{
    // True when the `size` bytes at `data` are all zero. The buffers below keep their storage after
    // the wipe empties them (clear keeps the capacity), so the old bytes can still be looked at.
    bool zeroed(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
            if (bytes[i] != 0)
                return false;
        return true;
    }

    TEST(wipe, zeroes_and_empties_every_kind_of_buffer_that_holds_a_secret)
    {
        std::string token(57, 't');  // longer than the short-string buffer: heap storage
        const char* token_bytes = token.data();
        utility::wipe(token);
        EXPECT_TRUE(token.empty());
        EXPECT_TRUE(zeroed(token_bytes, 57));

        std::wstring wide(57, L't');
        const wchar_t* wide_chars = wide.data();
        utility::wipe(wide);
        EXPECT_TRUE(wide.empty());
        EXPECT_TRUE(zeroed(wide_chars, 57 * sizeof(wchar_t))) << "every byte of the wide characters";

        std::vector<char> body(100, 'b');
        const char* body_bytes = body.data();
        utility::wipe(body);
        EXPECT_TRUE(body.empty());
        EXPECT_TRUE(zeroed(body_bytes, 100));

        unsigned char key[32];
        std::fill(std::begin(key), std::end(key), 0xAB);
        utility::wipe(key, sizeof key);
        EXPECT_TRUE(zeroed(key, sizeof key));
    }

    TEST(wipe, an_empty_buffer_is_left_alone)
    {
        std::vector<char> never_filled;  // no storage at all: its data pointer is null
        ASSERT_EQ(never_filled.data(), nullptr);
        utility::wipe(never_filled);
        EXPECT_TRUE(never_filled.empty());

        std::string empty;
        utility::wipe(empty);
        EXPECT_TRUE(empty.empty());
        utility::wipe(nullptr, 0);
        char one = 'x';
        utility::wipe(&one, 0);
        EXPECT_EQ(one, 'x') << "a size of 0 touches nothing";
    }

    TEST(wipe, the_guard_wipes_on_every_way_out_unless_the_secret_is_handed_on)
    {
        std::string thrown_past(40, 's');
        try
        {
            const utility::wipe_on_exit guard(thrown_past);
            throw std::runtime_error("a member of the wrong type");
        }
        catch (const std::runtime_error&)
        {
        }
        EXPECT_TRUE(thrown_past.empty());

        std::string handed_on(40, 's');
        {
            utility::wipe_on_exit guard(handed_on);
            guard.keep();
        }
        EXPECT_EQ(handed_on, std::string(40, 's'));

        // Any wipe of the caller's choice, as for a parsed reply.
        int wiped = 0;
        {
            const utility::wipe_on_exit<int> guard(wiped, [](int& value) noexcept { value = -1; });
        }
        EXPECT_EQ(wiped, -1);
    }

#if defined(__x86_64__)
    // The registers as the dynamic linker's first binding of a function or a signal frame puts them
    // on the stack (every state component the system enables); empty when the processor cannot.
    [[gnu::noinline]] std::vector<unsigned char> saved_registers(unsigned char* area, std::size_t room)
    {
        unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE) || !__get_cpuid_count(0xD, 0, &eax, &ebx, &ecx, &edx) || ebx > room)
            return {};
        unsigned int low = 0, high = 0;
        asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        asm volatile("xsave64 (%0)" : : "r"(area), "a"(low), "d"(high) : "memory");
        return std::vector<unsigned char>(area, area + ebx);
    }

    // Through the C library's copy, which moves the bytes through as many vector registers as the
    // processor has room for, and wiped afterwards as the program wipes its buffers.
    [[gnu::noinline]] void copy_and_wipe(char* to, const char* from, std::size_t size)
    {
        std::memcpy(to, from, size);
        asm volatile("" : : "r"(to) : "memory");
        utility::wipe(to, size);
    }

    TEST(wipe, the_traces_wipe_leaves_no_piece_of_a_copied_secret_in_the_registers)
    {
        // A reply-sized secret; a 16-byte piece is what one register of the oldest kind holds.
        std::vector<char> secret(203);
        for (std::size_t i = 0; i < secret.size(); ++i)
            secret[i] = static_cast<char>('A' + (i * 7 + i / 26) % 58);
        std::vector<char> copy(secret.size());
        alignas(64) static unsigned char area[16384];
        std::memset(area, 0, sizeof area);

        copy_and_wipe(copy.data(), secret.data(), secret.size());
        utility::wipe_traces();
        const std::vector<unsigned char> registers = saved_registers(area, sizeof area);
        if (registers.empty())
            GTEST_SKIP() << "this processor cannot save its register state with xsave";

        int pieces = 0;
        for (std::size_t at = 0; at + 16 <= secret.size(); ++at)
            if (memmem(registers.data(), registers.size(), secret.data() + at, 16) != nullptr)
                ++pieces;
        EXPECT_EQ(pieces, 0) << "16-byte pieces of the secret still in the registers";
    }
#endif
}
