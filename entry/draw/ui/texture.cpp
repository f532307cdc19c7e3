// The logo's texture. Its mipmap chain is made here rather than by glGenerateMipmap, so the small
// header logo looks the same on every driver: each level is the previous one resampled to half.
#include "draw/window.h"

#include "utility/app_icon.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <vector>

namespace draw
{
    unsigned int upload_texture(const unsigned char* rgba, int width, int height)
    {
        if (!gl_context || width <= 0 || height <= 0)
            return 0;
        GLuint texture = 0;
        glGenTextures(1, &texture);
        if (texture == 0)
            return 0;
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);

        // Down to 1 x 1: the last level is made from one whose sides were both below 4.
        std::vector<unsigned char> level;
        const unsigned char* previous = rgba;
        int w = width;
        int h = height;
        for (int index = 1; !(w == 1 && h == 1); ++index)
        {
            const bool last = w < 4 && h < 4;
            const int next_w = std::max(1, w / 2);
            const int next_h = std::max(1, h / 2);
            std::vector<unsigned char> next = utility::resample_rgba(previous, w, h, next_w, next_h);
            glTexImage2D(GL_TEXTURE_2D, index, GL_RGBA8, next_w, next_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, next.data());
            level = std::move(next);
            previous = level.data();
            w = next_w;
            h = next_h;
            if (last)
                break;
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        return texture;
    }
}
