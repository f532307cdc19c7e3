// The one wipe of the program's secrets: it zeroes what a buffer holds, leaves an empty buffer alone
// (whose data pointer may be null, which the C library's wipe must never be handed), and the guard
// runs it on every way out of a scope unless the secret is handed on.
#include "utility/wipe.h"

#include <gtest/gtest.h>

#include <stdexcept>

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
}
