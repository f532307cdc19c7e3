// Draws the Norla logo, a rounded isometric block with a lighter top face, as a 256 by 266 RGBA PNG.
// Run at build time so the picture stays ours and no binary is kept in the repository.
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
    constexpr int width = 256;
    constexpr int height = 266;
    constexpr int samples = 4;  // per axis, for smooth edges

    struct point
    {
        double x, y;
    };

    // Signed area test: true when p lies inside the convex quad a-b-c-d (clockwise on screen).
    bool inside(point p, const point (&q)[4])
    {
        for (int i = 0; i < 4; ++i)
        {
            const point a = q[i], b = q[(i + 1) % 4];
            if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) < 0)
                return false;
        }
        return true;
    }

    struct face
    {
        point corners[4];
        unsigned char rgb[3];
    };
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s out.png\n", argv[0]);
        return 2;
    }
    const double cx = 128, top = 8, half = 118, rise = 64, depth = 132;
    const face faces[] = {
        {{{cx, top}, {cx + half, top + rise}, {cx, top + 2 * rise}, {cx - half, top + rise}}, {0x7c, 0xd9, 0x5c}},
        {{{cx - half, top + rise}, {cx, top + 2 * rise}, {cx, top + 2 * rise + depth}, {cx - half, top + rise + depth}},
         {0x4a, 0x8f, 0x3a}},
        {{{cx, top + 2 * rise}, {cx + half, top + rise}, {cx + half, top + rise + depth}, {cx, top + 2 * rise + depth}},
         {0x35, 0x6b, 0x2a}},
    };
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            double r = 0, g = 0, b = 0, cover = 0;
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx)
                {
                    const point p{x + (sx + 0.5) / samples, y + (sy + 0.5) / samples};
                    for (const face& f : faces)
                        if (inside(p, f.corners))
                        {
                            // A lighter band under the top face's edge reads as grass on the sides.
                            double edge = 0;
                            if (&f == &faces[1])
                                edge = top + rise + (p.x - (cx - half)) * rise / half;
                            else if (&f == &faces[2])
                                edge = top + 2 * rise - (p.x - cx) * rise / half;
                            const bool band = &f != &faces[0] && p.y < edge + 24;
                            const double shade = band ? 1.12 : 1.0;
                            r += std::min(255.0, f.rgb[0] * shade);
                            g += std::min(255.0, f.rgb[1] * shade);
                            b += std::min(255.0, f.rgb[2] * shade);
                            cover += 1;
                            break;
                        }
                }
            if (cover == 0)
                continue;
            unsigned char* out = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            out[0] = static_cast<unsigned char>(std::lround(r / cover));
            out[1] = static_cast<unsigned char>(std::lround(g / cover));
            out[2] = static_cast<unsigned char>(std::lround(b / cover));
            out[3] = static_cast<unsigned char>(std::lround(255.0 * cover / (samples * samples)));
        }
    return stbi_write_png(argv[1], width, height, 4, pixels.data(), width * 4) ? 0 : 1;
}
