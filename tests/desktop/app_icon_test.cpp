/*
 * Checks the path from a picture to the app menu icon: resample_rgba scales RGBA bytes, fit_icon
 * places an image on a clear 256 by 256 canvas, and write_app_menu_icon stores the fitted logo as
 * a PNG. The first two are tested on small pictures whose results can be worked out by hand. The
 * written file is then decoded and compared with fit_icon's own result for the logo, so the last
 * tests build on the earlier ones. The failure tests look at the icon's folder afterwards for
 * leftovers.
 */
#include "utility/app_icon.h"

#include "desktop_test_support.h"
#include "resources/resources.h"
#include "support/scratch_home.h"
#include "utility/layout.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace desktop_testing;
using testing_support::scratch_home;

namespace
{
    using pixels = std::vector<unsigned char>;

    // A one-channel picture spread to RGBA: every channel, alpha included, holds the same value.
    pixels grey(std::initializer_list<int> values)
    {
        pixels out;
        for (int v : values)
            out.insert(out.end(), 4, static_cast<unsigned char>(v));
        return out;
    }

    // Alpha, each fourth byte, is 255 and the colours vary, so a canvas pixel with a lower alpha
    // was not fully covered by the image.
    pixels opaque(int width, int height)
    {
        pixels out(static_cast<std::size_t>(width) * height * 4);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = i % 4 == 3 ? 255 : static_cast<unsigned char>(i * 7);
        return out;
    }

    // Takes the canvas to be 256 pixels wide and checks no bounds; x and y must lie in 0 to 255.
    unsigned char alpha_at(const pixels& canvas, int x, int y) { return canvas[(y * 256 + x) * 4 + 3]; }

    // The columns that hold at least one pixel that is not fully transparent.
    std::pair<int, int> covered_columns(const pixels& canvas)
    {
        // These starting values are returned unchanged for a fully clear canvas, so first is then
        // greater than last.
        int first = 256, last = -1;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                if (alpha_at(canvas, x, y) != 0)
                {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        return {first, last};
    }

    // Both ends are included. A range whose end lies before its start has no pixels and counts as
    // opaque.
    bool rows_fully_opaque(const pixels& canvas, int x0, int x1, int y0, int y1)
    {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (alpha_at(canvas, x, y) != 255)
                    return false;
        return true;
    }
}

TEST(resample_rgba, small_known_images)
{
    // Results are rounded to the nearest value with halves going up: 10 and 21 average 15.5, which
    // gives 16. Enlarging works from pixel centres: going from 2 to 4 pixels, target 1 lies at 1.5
    // * 2 / 4 - 0.5 = 0.25, a quarter of the way from 0 to 100, so 25. Target 0 lies at -0.25 and
    // is clamped to the first pixel.
    static const struct
    {
        const char* what;
        pixels source;
        int source_width, source_height, width, height;
        pixels expected;
    } cases[] = {
        {"mean of four, rounded down", grey({0, 0, 0, 1}), 2, 2, 1, 1, grey({0})},
        {"mean of four, rounded up", grey({0, 1, 1, 1}), 2, 2, 1, 1, grey({1})},
        {"exact half rounds up", grey({0, 1}), 2, 1, 1, 1, grey({1})},
        {"mean of 10 and 21", grey({10, 21}), 2, 1, 1, 1, grey({16})},
        {"edges clamp when enlarging", grey({0, 100}), 2, 1, 4, 1, grey({0, 25, 75, 100})},
        {"columns enlarge the same way", grey({0, 100}), 1, 2, 1, 4, grey({0, 25, 75, 100})},
        {"single pixel fills any size", grey({77}), 1, 1, 3, 2, grey({77, 77, 77, 77, 77, 77})},
        {"nothing asked, nothing given", grey({5}), 1, 1, 0, 0, {}},
        {"empty source gives transparent black", {}, 0, 0, 2, 1, grey({0, 0})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utility::resample_rgba(c.source.data(), c.source_width, c.source_height, c.width, c.height),
                  c.expected);
    }
}

TEST(resample_rgba, channels_are_kept_apart_and_alpha_is_not_premultiplied)
{
    // One opaque red pixel beside a fully transparent white one: straight alpha averages each channel.
    const pixels source = {255, 0, 0, 255, 255, 255, 255, 0};
    // Green is (0 + 255) / 2 = 127.5, so 128, although the white pixel is invisible. Weighting by
    // alpha would give 0 there.
    EXPECT_EQ(utility::resample_rgba(source.data(), 2, 1, 1, 1), (pixels{255, 128, 128, 128}));
}

TEST(resample_rgba, equal_sizes_copy_the_source_exactly)
{
    for (const auto& [width, height] : {std::pair{1, 1}, {3, 2}, {7, 5}, {256, 266}})
    {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        pixels source(static_cast<std::size_t>(width) * height * 4);
        // Neighbouring bytes differ by 187 or 188 modulo 256, so a copy shifted by one byte would
        // not compare equal.
        for (std::size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
        EXPECT_EQ(utility::resample_rgba(source.data(), width, height, width, height), source);
    }
}

TEST(resample_rgba, a_negative_size_is_a_length_error)
{
    const pixels source = grey({1});
    EXPECT_THROW(utility::resample_rgba(source.data(), 1, 1, -1, 1), std::length_error);
    EXPECT_THROW(utility::resample_rgba(source.data(), 1, 1, 1, -1), std::length_error);
    // The product of two negative sizes is positive, so a check of the product alone would let
    // this pair through.
    EXPECT_THROW(utility::resample_rgba(source.data(), 1, 1, -2, -2), std::length_error);
}

TEST(fit_icon, placement_follows_the_shape_of_the_image)
{
    // The longer side fills 256 and the other is scaled and cut to a whole number: 256 * 256 / 266
    // = 246.4 gives a width of 246. The offset comes from the uncut width, (256 - 246.4) / 2 =
    // 4.8, cut to 4; the cut width would give 5. For 1 by 2000 the width is 0.128, cut to 0.
    static const struct
    {
        int width, height;
        int x, y, w, h;  // where the image must land
    } cases[] = {
        {256, 266, 4, 0, 246, 256},   // the built-in logo's shape
        {1024, 1024, 0, 0, 256, 256},  // halved twice, then fills the icon
        {300, 600, 64, 0, 128, 256},   // narrower than 512: never halved
        {600, 300, 0, 64, 256, 128},
        {128, 128, 0, 0, 256, 256},    // small images are enlarged
        {1, 2000, 127, 0, 0, 256},     // too thin to show: nothing lands
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const pixels canvas = utility::fit_icon(opaque(c.width, c.height), c.width, c.height);
        ASSERT_EQ(canvas.size(), 256u * 256u * 4u);
        // With a width of 0 the last column lies before the first, so this passes without looking
        // at a pixel; the count below is then what proves the canvas clear.
        EXPECT_TRUE(rows_fully_opaque(canvas, c.x, c.x + c.w - 1, c.y, c.y + c.h - 1));
        std::size_t covered = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                covered += alpha_at(canvas, x, y) != 0;
        // The rectangle is already known to be covered, so an equal count leaves no covered pixel
        // outside it.
        EXPECT_EQ(covered, static_cast<std::size_t>(c.w) * c.h) << "pixels outside the rectangle are not clear";
    }
}

TEST(fit_icon, a_large_image_is_halved_before_it_is_fitted)
{
    // Every fourth column lit. Two halvings average all four columns of a group (255 -> 128 -> 64); one
    // direct 4:1 bilinear step would sample only the two dark middle columns and give 0.
    pixels source(1024u * 1024u * 4u);
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x)
        {
            unsigned char* p = &source[(static_cast<std::size_t>(y) * 1024 + x) * 4];
            p[0] = p[1] = p[2] = x % 4 == 0 ? 255 : 0;
            p[3] = 255;
        }
    const pixels canvas = utility::fit_icon(source, 1024, 1024);
    // Canvas column x comes from source columns 4x to 4x + 3, so column 100 averages 400 to 403,
    // of which 400 is lit.
    for (int x : {1, 100, 254})
        EXPECT_EQ(canvas[(50 * 256 + x) * 4], 64) << "column " << x;
}

TEST(app_menu_icon, built_from_the_logo_as_a_256_square_rgba_png)
{
    scratch_home home;
    utility::write_app_menu_icon();
    const fs::path icon = utility::app_menu_icon_path();
    ASSERT_TRUE(fs::is_regular_file(icon));
    EXPECT_EQ(mode_of(icon), 0644u);
    // The icon must be alone in its folder: a temporary file left by the write would show up as a
    // second entry.
    EXPECT_EQ(tree_of(icon.parent_path()), std::set<std::string>{icon.filename().native()});

    // PNG header: 8-bit samples, colour type 6 (RGBA).
    const std::string png = scratch_home::read(icon);
    // Guards the reads at 24 and 25. Those bytes follow the 8-byte signature, the chunk's length
    // and type, and the width and height, each 4 bytes.
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 6);

    int width = 0, height = 0, channels = 0;
    // The 4 asks for RGBA output whatever the file holds, while channels reports the file's own
    // count; that is why it is checked separately below.
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> decoded(
        stbi_load(icon.c_str(), &width, &height, &channels, 4), &stbi_image_free);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 256);
    EXPECT_EQ(channels, 4);
    const pixels canvas(decoded.get(), decoded.get() + 256 * 256 * 4);

    // The logo lands in columns 4 to 249; the four columns left of it and the six right of it stay clear.
    for (int y = 0; y < 256; ++y)
        for (int x : {0, 1, 2, 3, 250, 251, 252, 253, 254, 255})
            ASSERT_EQ(alpha_at(canvas, x, y), 0) << "column " << x << ", row " << y;
    const auto [first, last] = covered_columns(canvas);
    EXPECT_GE(first, 4);
    EXPECT_LE(last, 249);
    // A fully clear icon gives first = 256 and last = -1, which pass both checks above, so this
    // one is needed to catch it.
    EXPECT_LT(first, 40) << "the logo is missing from the icon";

    // Pixel for pixel what the logo gives when fitted.
    int logo_width = 0, logo_height = 0, logo_channels = 0;
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> logo(
        stbi_load_from_memory(resources::logo_png, static_cast<int>(resources::logo_png_size), &logo_width,
                              &logo_height, &logo_channels, 4),
        &stbi_image_free);
    ASSERT_TRUE(logo);
    // The sizes must hold before the copy below, which reads 256 * 266 * 4 bytes from the decoded
    // logo.
    ASSERT_EQ(logo_width, 256);
    ASSERT_EQ(logo_height, 266);
    // PNG is lossless, so the decoded icon can be compared byte for byte.
    EXPECT_EQ(canvas, utility::fit_icon(pixels(logo.get(), logo.get() + 256 * 266 * 4), 256, 266));
}

TEST(app_menu_icon, a_folder_in_place_of_the_icon_fails_and_leaves_no_temporary_file)
{
    scratch_home home;
    const fs::path icon = utility::app_menu_icon_path();
    // A file cannot be renamed over a folder, and the entry inside also keeps the folder from
    // being removed as an empty one.
    fs::create_directories(icon / "inside");
    EXPECT_EQ(sentence_of([] { utility::write_app_menu_icon(); }), "Could not install Norla in your user folder.");
    EXPECT_EQ(tree_of(icon.parent_path()), (std::set<std::string>{"lol.farwhist.launcher.png",
                                                                   "lol.farwhist.launcher.png/inside"}));
}

TEST(app_menu_icon, an_icon_that_cannot_be_written_keeps_the_earlier_one)
{
    // Root ignores the permission bits that this test relies on, so the write has to run as
    // another user.
    if (geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root; CI runs the suite as root";
    scratch_home home;
    const fs::path icon = utility::app_menu_icon_path();
    // The order matters: the earlier icon is written first, then the tree changes owner, and last
    // the folder loses its write bit. From then on nobody can read the folder but cannot create or
    // rename a file in it.
    write_file(icon, "earlier icon");
    give_to_nobody(home.root());
    fs::permissions(icon.parent_path(), fs::perms(0555));
    EXPECT_EQ(sentence_as_nobody([] { utility::write_app_menu_icon(); }), "Could not create the app menu icon.");
    EXPECT_EQ(scratch_home::read(icon), "earlier icon");
    EXPECT_EQ(tree_of(icon.parent_path()), std::set<std::string>{icon.filename().native()});
}
