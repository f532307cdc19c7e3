#include "api/failure_text.h"
#include "utility/failure.h"
#include "utility/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>

namespace
{
    constexpr const char decode_error[] = "Invalid text in the server response.";
    constexpr const char encode_error[] = "Setup could not display its status.";

    using testing_support::sentence_of;
}

TEST(failure, ensure_throws_the_sentence_as_every_base)
{
    EXPECT_NO_THROW(utility::ensure(true, "unused"));
    try
    {
        utility::ensure(false, "Choose a folder, not a file.");
        FAIL() << "ensure returned on a false condition";
    }
    catch (const std::exception& error)
    {
        EXPECT_STREQ(error.what(), "Choose a folder, not a file.");
        EXPECT_NE(dynamic_cast<const utility::failure*>(&error), nullptr);
        EXPECT_NE(dynamic_cast<const std::runtime_error*>(&error), nullptr);
    }
}

TEST(text, empty_converts_to_empty)
{
    EXPECT_EQ(utility::to_utf8(L""), "");
    EXPECT_EQ(utility::to_wide(""), L"");
    EXPECT_EQ(utility::to_wide_or_empty(""), L"");
}

TEST(text, ellipsis_round_trip)
{
    const std::wstring status = L"Verifying your download\u2026";
    const std::string utf8 = utility::to_utf8(status);
    EXPECT_EQ(utf8, "Verifying your download\xE2\x80\xA6");
    EXPECT_EQ(utility::to_wide(utf8), status);
}

// Every byte sequence the decoder must accept, with the code points it gives. The same table read
// backwards checks the encoder, since each accepted form is the shortest one.
TEST(text, accepted_sequences_decode_and_encode_back)
{
    struct row
    {
        const char* what;
        std::string bytes;
        std::wstring wide;
    };
    const row rows[] = {
        {"ascii", "abc", L"abc"},
        {"NUL inside the text", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
        {"NUL alone", std::string(1, '\0'), std::wstring(1, L'\0')},
        {"C0 controls", "\x01\x1F\x7F", L"\x01\x1F\x7F"},
        {"C1 controls", "\xC2\x80\xC2\x9F", L"\x80\x9F"},
        {"lowest two-byte", "\xC2\x80", L"\x80"},
        {"highest two-byte", "\xDF\xBF", L"\x7FF"},
        {"lowest three-byte after E0", "\xE0\xA0\x80", L"\x800"},
        {"ellipsis", "\xE2\x80\xA6", L"\u2026"},
        {"last before surrogates", "\xED\x9F\xBF", L"\xD7FF"},
        {"encoded high surrogate", "\xED\xA0\x80", std::wstring(1, wchar_t(0xD800))},
        {"encoded low surrogate", "\xED\xBF\xBF", std::wstring(1, wchar_t(0xDFFF))},
        {"byte-order mark kept", "\xEF\xBB\xBFx", L"\xFEFFx"},
        {"highest three-byte", "\xEF\xBF\xBF", L"\xFFFF"},
        {"lowest four-byte after F0", "\xF0\x90\x80\x80", std::wstring(1, wchar_t(0x10000))},
        {"four-byte F1", "\xF1\x80\x80\x80", std::wstring(1, wchar_t(0x40000))},
        {"highest code point", "\xF4\x8F\xBF\xBF", std::wstring(1, wchar_t(0x10FFFF))},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(utility::to_wide(r.bytes), r.wide);
        EXPECT_EQ(utility::to_wide_or_empty(r.bytes), r.wide);
        EXPECT_EQ(utility::to_utf8(r.wide), r.bytes);
    }
}

// Every form outside the accepted table fails with the one sentence, wherever it sits in the text.
TEST(text, rejected_sequences_fail_with_the_sentence)
{
    struct row
    {
        const char* what;
        std::string bytes;
    };
    const row rows[] = {
        {"lone continuation byte", "\x80"},
        {"continuation after ascii", "a\xBF"},
        {"overlong zero C0 80", "\xC0\x80"},
        {"overlong C1 BF", "\xC1\xBF"},
        {"overlong three-byte E0 9F BF", "\xE0\x9F\xBF"},
        {"overlong four-byte F0 8F BF BF", "\xF0\x8F\xBF\xBF"},
        {"above U+10FFFF F4 90 80 80", "\xF4\x90\x80\x80"},
        {"lead F5", "\xF5\x80\x80\x80"},
        {"lead FF", "\xFF"},
        {"lead FE", "\xFE"},
        {"cut off two-byte", "\xC3"},
        {"cut off three-byte E2 82", "\xE2\x82"},
        {"cut off after text", "ok\xE2\x80"},
        {"cut off four-byte", "\xF0\x9F\x98"},
        {"wrong second byte", "\xC3\x28"},
        {"wrong third byte", "\xE2\x80\x28"},
        {"ascii where a continuation belongs", "\xF0\x9F\x98x"},
        {"bad byte after good text", "Verifying\xE2\x80\xA6\xFF"},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(sentence_of([&] { utility::to_wide(r.bytes); }), decode_error);
        EXPECT_EQ(utility::to_wide_or_empty(r.bytes), L"");
    }
}

TEST(text, encoder_fails_only_above_the_last_code_point)
{
    const wchar_t too_large[] = {wchar_t(0x110000), wchar_t(0x7FFFFFFF), wchar_t(-1)};
    for (const wchar_t value : too_large)
    {
        SCOPED_TRACE(static_cast<unsigned>(value));
        EXPECT_EQ(sentence_of([&] { utility::to_utf8(std::wstring(L"ok") + value); }), encode_error);
    }
    // Lone surrogates are written as their own three bytes, as the decoder reads them back.
    EXPECT_EQ(utility::to_utf8(std::wstring(1, wchar_t(0xD800))), "\xED\xA0\x80");
}

// Folder names as users have them. The test runs in the C locale, as CI and many desktops' services
// do, where the library's own wide conversion of a path throws for every non-ASCII name.
TEST(path_text, non_ascii_folders_convert_both_ways_from_their_bytes)
{
    ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    EXPECT_THROW(std::filesystem::path("/home/zo\xC3\xAB").wstring(), std::filesystem::filesystem_error)
        << "the library converts in another locale here: this test would prove nothing";

    const std::string folders[] = {
        "/home/u/.local/share/Norla/launcher",
        "/home/zo\xC3\xAB/Jeux vid\xC3\xA9o",                  // zoë, Jeux vidéo
        "/home/\xE5\xA4\xAA\xE9\x83\x8E/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0",  // three-byte forms
        "/home/u/\xF0\x9F\x8E\xAE games/",                    // a four-byte form and a trailing slash
        "",
    };
    for (const std::string& folder : folders)
    {
        SCOPED_TRACE(folder);
        std::filesystem::path path;
        ASSERT_NO_THROW(path = utility::path_of_utf8(folder));
        EXPECT_EQ(path.native(), folder);  // the very bytes, nothing re-encoded
        std::string back;
        ASSERT_NO_THROW(back = utility::utf8_of_path(path));
        EXPECT_EQ(back, folder);
        EXPECT_EQ(utility::utf8_of_path(path / "norla"), (path / "norla").native());
    }
}

// A name that is not UTF-8 is never turned into another name: the folder text fails with the
// codec's sentence, a path read back as text with the library's conversion error.
TEST(path_text, names_that_are_not_utf8_are_refused)
{
    const std::string names[] = {"/home/\xFF", "/home/caf\xE9", "/home/u/\xE2\x82", "/home/\xC0\x80/x"};
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(sentence_of([&] { utility::path_of_utf8(name); }), decode_error);
        std::string library_text;
        try
        {
            std::filesystem::path(name).wstring();
        }
        catch (const std::filesystem::filesystem_error& error)
        {
            library_text = error.what();
        }
        try
        {
            utility::utf8_of_path(std::filesystem::path(name));
            ADD_FAILURE() << "a name that is not UTF-8 was read as text";
        }
        catch (const std::filesystem::filesystem_error& error)
        {
            EXPECT_EQ(error.code(), std::errc::illegal_byte_sequence);
            EXPECT_EQ(error.what(), library_text);  // the sentence such a name always had
        }
    }
}
