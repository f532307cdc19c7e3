/*
 * Converts between UTF-8 bytes and wide strings that hold one code point per wchar_t. Decoding
 * goes through decode_one, which consumes one sequence at a time, and decode, which gives up on
 * the whole text at the first bad one; to_wide turns that into a failure and to_wide_or_empty into
 * an empty text. The path functions use these two as checks and pass the original bytes on
 * unchanged. Surrogates pass in both directions as 3-byte forms, so ED A0 80 and U+D800 convert
 * into each other.
 */
#include "utility/text.h"

#include "utility/failure.h"

#include <cstdint>
#include <optional>
#include <system_error>

namespace utility
{
    namespace
    {
        constexpr const char encode_error[] = "Setup could not display its status.";

        bool is_continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

        // Decodes one sequence at `at`, advancing it; no value for anything outside the accepted forms
        // (stray continuation bytes, C0/C1/F5..FF leads, overlong or too-large forms, cut-off input).
        std::optional<char32_t> decode_one(const std::string& text, std::size_t& at)
        {
            // Plain char may be signed, and bytes from 0x80 up would then compare as negative
            // numbers.
            const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
            const unsigned char lead = byte(at);
            if (lead < 0x80)
            {
                ++at;
                return lead;
            }
            std::size_t length = 0;
            // Narrowing the second byte is enough to rule out overlong and too-large forms: after
            // E0 it starts at A0 (U+0800), after F0 at 90 (U+10000), and after F4 it ends at 8F
            // (U+10FFFF).
            unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
            char32_t value = 0;
            if (lead >= 0xC2 && lead <= 0xDF)
                length = 2, value = lead & 0x1F;
            else if (lead >= 0xE0 && lead <= 0xEF)
                length = 3, value = lead & 0x0F, low = lead == 0xE0 ? 0xA0 : 0x80;
            else if (lead >= 0xF0 && lead <= 0xF4)
            {
                length = 4, value = lead & 0x07;
                if (lead == 0xF0)
                    low = 0x90;
                if (lead == 0xF4)
                    high = 0x8F;
            }
            else
                return std::nullopt;
            // The caller keeps `at` below the text's size, so the subtraction cannot wrap, and
            // passing this check keeps the reads below inside the text.
            if (text.size() - at < length)
                return std::nullopt;
            if (byte(at + 1) < low || byte(at + 1) > high)
                return std::nullopt;
            for (std::size_t i = 1; i < length; ++i)
            {
                if (!is_continuation(byte(at + i)))
                    return std::nullopt;
                // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and
                // ends as 0x20AC.
                value = (value << 6) | (byte(at + i) & 0x3F);
            }
            at += length;
            return value;
        }

        std::optional<std::wstring> decode(const std::string& text)
        {
            std::wstring result;
            // A code point takes at least one byte, so the result never outgrows this reservation.
            result.reserve(text.size());
            for (std::size_t at = 0; at < text.size();)
            {
                const auto value = decode_one(text, at);
                if (!value)
                    return std::nullopt;
                result.push_back(static_cast<wchar_t>(*value));
            }
            return result;
        }
    }

    std::string to_utf8(const std::wstring& text)
    {
        std::string result;
        if (text.empty())
            return result;
        try
        {
            result.reserve(text.size());
            for (const wchar_t character : text)
            {
                // Surrogates are written as their own 3-byte forms; only values past U+10FFFF fail.
                const auto value = static_cast<std::uint32_t>(character);
                if (value < 0x80)
                    result.push_back(static_cast<char>(value));
                else if (value < 0x800)
                {
                    result.push_back(static_cast<char>(0xC0 | (value >> 6)));
                    result.push_back(static_cast<char>(0x80 | (value & 0x3F)));
                }
                else if (value < 0x10000)
                {
                    // The reverse of decode_one: 0x20AC splits into 2, 0x02 and 0x2C, giving E2 82
                    // AC.
                    result.push_back(static_cast<char>(0xE0 | (value >> 12)));
                    result.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
                    result.push_back(static_cast<char>(0x80 | (value & 0x3F)));
                }
                else if (value <= 0x10FFFF)
                {
                    result.push_back(static_cast<char>(0xF0 | (value >> 18)));
                    result.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
                    result.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
                    result.push_back(static_cast<char>(0x80 | (value & 0x3F)));
                }
                else
                    throw failure(encode_error);
            }
        }
        catch (const std::bad_alloc&)
        {
            throw failure(encode_error);
        }
        return result;
    }

    std::wstring to_wide(const std::string& text)
    {
        if (text.empty())
            return {};
        std::optional<std::wstring> result;
        // Running out of memory leaves the result without a value, so it ends in the same failure
        // as malformed text.
        try
        {
            result = decode(text);
        }
        catch (const std::bad_alloc&)
        {
        }
        ensure(result.has_value(), invalid_text_sentence);
        return std::move(*result);
    }

    std::wstring to_wide_or_empty(const std::string& text) noexcept
    {
        // Malformed text and any exception both end as an empty text, so a caller can tell them
        // from empty input only by looking at the input itself.
        try
        {
            if (auto result = decode(text))
                return std::move(*result);
        }
        catch (...)
        {
        }
        return {};
    }

    std::filesystem::path path_of_utf8(const std::string& text)
    {
        to_wide(text);  // the check only: the path is made from the bytes themselves
        return std::filesystem::path(text);
    }

    std::string utf8_of_path(const std::filesystem::path& path)
    {
        const std::string& text = path.native();
        // A successful decode of non-empty bytes yields at least one character, so an empty result
        // here means the decode failed. An empty path skips the check and gives an empty text.
        if (!text.empty() && to_wide_or_empty(text).empty())
            throw std::filesystem::filesystem_error("Cannot convert character sequence",
                                                    std::make_error_code(std::errc::illegal_byte_sequence));
        return text;
    }
}
