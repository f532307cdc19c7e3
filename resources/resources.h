// Files built into the program: the UI fonts, the public CA bundle, the logo and the notices text.
// Each array holds exactly `<name>_size` bytes followed by one extra NUL (not counted).
#pragma once

#include <cstddef>
#include <string_view>

namespace resources
{
    extern const unsigned char inter_regular[];
    extern const std::size_t inter_regular_size;
    extern const unsigned char inter_bold[];
    extern const std::size_t inter_bold_size;
    extern const unsigned char ca_bundle[];  // PEM
    extern const std::size_t ca_bundle_size;
    extern const unsigned char logo_png[];  // 256 by 266, RGBA
    extern const std::size_t logo_png_size;
    extern const unsigned char notices_text[];  // CR LF line ends
    extern const std::size_t notices_text_size;

    inline std::string_view view(const unsigned char* data, std::size_t size)
    {
        return {reinterpret_cast<const char*>(data), size};
    }
}
