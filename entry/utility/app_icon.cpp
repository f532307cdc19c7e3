// The icon is composed in plain memory, without SDL: the logo is resized with resample_rgba into its
// rectangle and copied (not blended) into a cleared canvas, then encoded with stb_image_write's PNG
// writer. Size, placement and transparency are those of a scaled surface blit; the colours of edge
// pixels can differ by a step from what SDL's own linear blit would give.
#include "utility/app_icon.h"

#include "utility/failure.h"
#include "utility/file_writing.h"
#include "utility/layout.h"

#include "resources/resources.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace utility
{
    namespace
    {
        constexpr int icon_size = 256;       // pixels per side of the app-menu icon
        constexpr int halving_limit = 512;   // both sides at least this big are halved before fitting
        constexpr int channels = 4;          // R, G, B, A

        std::size_t buffer_size(int width, int height)
        {
            return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * channels;
        }

        struct rectangle
        {
            int x, y, w, h;
        };

        // Centred and proportional; computed in single precision and truncated toward zero.
        rectangle fit_rectangle(int width, int height)
        {
            const float scale = std::min(static_cast<float>(icon_size) / static_cast<float>(width),
                                         static_cast<float>(icon_size) / static_cast<float>(height));
            const float w = static_cast<float>(width) * scale;
            const float h = static_cast<float>(height) * scale;
            return {static_cast<int>((icon_size - w) * 0.5f), static_cast<int>((icon_size - h) * 0.5f),
                    static_cast<int>(w), static_cast<int>(h)};
        }

        // The two source rows (or columns) a destination row samples and the weight of the second one.
        struct taps
        {
            int near, far;
            float weight;
        };

        // Pixel centres aligned (the half-pixel offsets), edges clamped; single precision throughout.
        taps taps_for(int index, int source_size, int size)
        {
            const float position =
                ((static_cast<float>(index) + 0.5f) * static_cast<float>(source_size)) / static_cast<float>(size) -
                0.5f;
            const float floor = std::floor(position);
            const int first = static_cast<int>(floor);
            return {std::clamp(first, 0, source_size - 1), std::clamp(first + 1, 0, source_size - 1),
                    position - floor};
        }

        // The built-in logo, decoded and fitted into the icon canvas.
        std::vector<unsigned char> logo_icon_pixels()
        {
            int width = 0, height = 0, components = 0;
            const std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> decoded(
                stbi_load_from_memory(resources::logo_png, static_cast<int>(resources::logo_png_size), &width,
                                      &height, &components, channels),
                &stbi_image_free);
            ensure(decoded != nullptr && width > 0 && height > 0, "Setup could not load the Norla logo.");
            std::vector<unsigned char> pixels(decoded.get(), decoded.get() + buffer_size(width, height));
            return fit_icon(std::move(pixels), width, height);
        }

        std::string encode_png(const std::vector<unsigned char>& canvas)
        {
            // The logo is flat colour on clear ground, where PNG's row filters gain nothing: trying
            // all five on every row (the writer's default) doubles the encoding time for a larger file.
            stbi_write_force_png_filter = 0;
            std::string png;
            const auto append = [](void* context, void* data, int size) {
                static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                           static_cast<std::size_t>(size));
            };
            const int written =
                stbi_write_png_to_func(append, &png, icon_size, icon_size, channels, canvas.data(), icon_size * channels);
            ensure(written != 0 && !png.empty(), "Could not create the app menu icon.");
            return png;
        }
    }

    std::vector<unsigned char> resample_rgba(const unsigned char* source, int source_width, int source_height,
                                             int width, int height)
    {
        if (width < 0 || height < 0)
            throw std::length_error("resample_rgba: negative size");
        std::vector<unsigned char> result(buffer_size(width, height), 0);
        if (source_width <= 0 || source_height <= 0)
            return result;  // nothing to sample: a transparent image of the asked size

        const auto at = [&](int x, int y, int c) {
            return static_cast<float>(source[(static_cast<std::size_t>(y) * source_width + x) * channels + c]);
        };
        // Every row samples the same columns: worked out once, not once a pixel.
        std::vector<taps> columns(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x)
            columns[static_cast<std::size_t>(x)] = taps_for(x, source_width, width);
        for (int y = 0; y < height; ++y)
        {
            const taps row = taps_for(y, source_height, height);
            for (int x = 0; x < width; ++x)
            {
                const taps& column = columns[static_cast<std::size_t>(x)];
                unsigned char* out = &result[(static_cast<std::size_t>(y) * width + x) * channels];
                for (int c = 0; c < channels; ++c)
                {
                    const float top = at(column.near, row.near, c) +
                                      (at(column.far, row.near, c) - at(column.near, row.near, c)) * column.weight;
                    const float bottom = at(column.near, row.far, c) +
                                         (at(column.far, row.far, c) - at(column.near, row.far, c)) * column.weight;
                    out[c] = static_cast<unsigned char>((bottom - top) * row.weight + top + 0.5f);
                }
            }
        }
        return result;
    }

    std::vector<unsigned char> fit_icon(std::vector<unsigned char> pixels, int width, int height)
    {
        while (width >= halving_limit && height >= halving_limit)
        {
            pixels = resample_rgba(pixels.data(), width, height, width / 2, height / 2);
            width /= 2;
            height /= 2;
        }
        std::vector<unsigned char> canvas(buffer_size(icon_size, icon_size), 0);
        if (width <= 0 || height <= 0)
            return canvas;
        const rectangle place = fit_rectangle(width, height);
        if (place.w <= 0 || place.h <= 0)
            return canvas;  // a sliver too thin to show: the icon stays clear
        const std::vector<unsigned char> scaled = resample_rgba(pixels.data(), width, height, place.w, place.h);

        // Transparent black wherever the logo does not reach; the logo's own pixels are copied, not blended.
        const std::size_t row_bytes = static_cast<std::size_t>(place.w) * channels;
        for (int row = 0; row < place.h; ++row)
            std::memcpy(&canvas[buffer_size(icon_size, place.y + row) + static_cast<std::size_t>(place.x) * channels],
                        &scaled[static_cast<std::size_t>(row) * row_bytes], row_bytes);
        return canvas;
    }

    void write_app_menu_icon()
    {
        const std::string png = encode_png(logo_icon_pixels());
        write_file_atomically(app_menu_icon_path(), png, 0644, "Could not create the app menu icon.");
    }
}
