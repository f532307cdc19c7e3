// The font atlas's texture in one 8-bit channel. Dear ImGui's OpenGL 3 backend uploads the atlas as
// four channels, white with the glyph coverage as alpha: 2 MiB for the window's fonts, whose upload
// before the first frame costs a software renderer a few milliseconds and whose sampling costs it
// in every frame. One channel read back as (1, 1, 1, coverage) through the texture's swizzle gives
// the shader the very same colours from a quarter of the memory.
#include "draw/fonts.h"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <SDL_opengl.h>

#include <cstdint>

namespace draw
{
    namespace
    {
        // The backend makes its shaders and buffers together with its four-channel copy of the
        // atlas, which is dropped at once: it is handed one white pixel for it instead of the atlas.
        bool create_backend_objects(ImFontAtlas& atlas)
        {
            unsigned int white = 0xffffffffu;
            unsigned int* const pixels = atlas.TexPixelsRGBA32;
            const int width = atlas.TexWidth, height = atlas.TexHeight;
            atlas.TexPixelsRGBA32 = &white;
            atlas.TexWidth = atlas.TexHeight = 1;
            const bool made = ImGui_ImplOpenGL3_CreateDeviceObjects();
            atlas.TexPixelsRGBA32 = pixels;
            atlas.TexWidth = width;
            atlas.TexHeight = height;
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            return made;
        }
    }

    unsigned int create_font_texture()
    {
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        unsigned char* coverage = nullptr;
        int width = 0, height = 0;
        atlas.GetTexDataAsAlpha8(&coverage, &width, &height);
        if (!coverage || !create_backend_objects(atlas))
            return 0;

        GLuint font_texture = 0;
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGenTextures(1, &font_texture);
        glBindTexture(GL_TEXTURE_2D, font_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        const GLint white_with_coverage[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_coverage);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, coverage);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
        atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(font_texture)));
        return font_texture;
    }

    void delete_font_texture(unsigned int& texture)
    {
        if (texture != 0)
            glDeleteTextures(1, &texture);
        texture = 0;
    }
}
