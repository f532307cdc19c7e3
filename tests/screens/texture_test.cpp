// The logo texture on a real OpenGL context (Mesa on the private display): its hand-made mipmap
// chain down to 1 x 1, its sampling state, and no texture at all before a context exists.
#include "draw/platform/sdl.h"
#include "draw/window.h"

#include <SDL_opengl.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
    // Reads the sizes back from OpenGL, level by level, until one has no size, which is how an
    // undefined level reports itself. The limit of 16 ends the loop in any case. It leaves no
    // texture bound, so a caller that wants to query further must bind again.
    std::vector<std::pair<int, int>> levels_of(unsigned int texture)
    {
        std::vector<std::pair<int, int>> levels;
        glBindTexture(GL_TEXTURE_2D, texture);
        for (int level = 0; level < 16; ++level)
        {
            GLint width = 0, height = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
            if (width == 0 || height == 0)
                break;
            levels.emplace_back(width, height);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        return levels;
    }

    TEST(upload_texture, without_a_context_makes_nothing)
    {
        // Outside the fixture, so no context is made here; the check also fails if another test
        // left one behind.
        ASSERT_EQ(draw::gl_context, nullptr);
        const unsigned char pixel[4] = {1, 2, 3, 4};
        EXPECT_EQ(draw::upload_texture(pixel, 1, 1), 0u);
    }

    // Each test gets a new window and context, handed to the drawing code through
    // draw::gl_context.
    class gl_texture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (!draw::platform::start_video())
                GTEST_SKIP() << "no display";
            // SDL applies OpenGL attributes when a window is created, so they have to be set
            // first.
            draw::platform::set_gl_attributes(false);
            window = draw::platform::create_window("texture test", 64, 64);
            ASSERT_NE(window, nullptr) << SDL_GetError();
            draw::gl_context = draw::platform::create_context(window);
            ASSERT_NE(draw::gl_context, nullptr) << SDL_GetError();
        }
        void TearDown() override
        {
            // Runs even after SetUp skipped or failed half way, hence the null checks. The context
            // goes before its window, and the pointer is cleared for the next test.
            if (draw::gl_context)
                SDL_GL_DeleteContext(draw::gl_context);
            draw::gl_context = nullptr;
            if (window)
                SDL_DestroyWindow(window);
            SDL_Quit();
        }
        SDL_Window* window = nullptr;
    };

    TEST_F(gl_texture, the_mipmap_chain_halves_down_to_one_pixel)
    {
        struct chain_case
        {
            int width, height;
            std::vector<std::pair<int, int>> levels;
        };
        // Each side is halved rounding down and held at 1: 133 gives 66, 33 gives 16, and the
        // height of 1 in the first case stays 1 while the width goes from 2 to 1.
        const chain_case cases[] = {
            {2, 1, {{2, 1}, {1, 1}}},
            {1, 1, {{1, 1}}},
            {256, 266, {{256, 266}, {128, 133}, {64, 66}, {32, 33}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}},
            {1, 8, {{1, 8}, {1, 4}, {1, 2}, {1, 1}}},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            // Four bytes a pixel.
            std::vector<unsigned char> pixels(static_cast<std::size_t>(cases[i].width) * cases[i].height * 4, 200);
            const unsigned int texture = draw::upload_texture(pixels.data(), cases[i].width, cases[i].height);
            ASSERT_NE(texture, 0u) << "case " << i;
            EXPECT_EQ(levels_of(texture), cases[i].levels) << "case " << i;

            // levels_of() left texture 0 bound, and the parameters are read from the bound one.
            glBindTexture(GL_TEXTURE_2D, texture);
            GLint min_filter = 0, wrap = 0;
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
            EXPECT_EQ(min_filter, GL_LINEAR_MIPMAP_LINEAR) << "case " << i;
            EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE) << "case " << i;
            GLuint name = texture;
            glDeleteTextures(1, &name);
        }
        // OpenGL keeps an error until it is asked for, so one check covers the uploads and queries
        // of all the cases.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    TEST_F(gl_texture, no_size_no_texture)
    {
        const unsigned char pixel[4] = {1, 2, 3, 4};
        // A zero and a negative side are both refused, here with a context present, so the size
        // alone is the reason.
        EXPECT_EQ(draw::upload_texture(pixel, 0, 1), 0u);
        EXPECT_EQ(draw::upload_texture(pixel, 1, -1), 0u);
    }
}
