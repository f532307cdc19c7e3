// The references of bench/idle_window.sh: the least an SDL2 program with an OpenGL 3.3 core context
// does before its first frame is on screen (a hidden window, the context, one cleared frame
// swapped, then shown, as the setup does), and then it waits to be closed. It asks for the
// framebuffer the setup asks for (forward-compatible core context, 8 bits a channel with alpha, no
// depth or stencil buffer), which decides the visual and the buffers the driver makes.
//
// With the argument "textured" its first frame also draws one blended, textured rectangle over the
// window through a GLSL 150 program, as any renderer of that OpenGL does: the least a first frame
// drawn with shaders costs (a driver makes the program and compiles its draw code at the first draw).
#define GL_GLEXT_PROTOTYPES 1
#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <cstring>

namespace
{
    const char* vertex_source = R"(#version 150
in vec2 position;
out vec2 uv;
void main()
{
    uv = position * 0.5 + 0.5;
    gl_Position = vec4(position, 0.0, 1.0);
}
)";
    const char* fragment_source = R"(#version 150
uniform sampler2D picture;
in vec2 uv;
out vec4 colour;
void main()
{
    colour = vec4(1.0, 1.0, 1.0, 0.5) * texture(picture, uv);
}
)";

    GLuint shader(GLenum kind, const char* source)
    {
        const GLuint made = glCreateShader(kind);
        glShaderSource(made, 1, &source, nullptr);
        glCompileShader(made);
        return made;
    }

    void draw_textured_rectangle()
    {
        const GLuint program = glCreateProgram();
        glAttachShader(program, shader(GL_VERTEX_SHADER, vertex_source));
        glAttachShader(program, shader(GL_FRAGMENT_SHADER, fragment_source));
        glBindAttribLocation(program, 0, "position");
        glLinkProgram(program);
        glUseProgram(program);

        static unsigned char pixels[64 * 64 * 4];
        std::memset(pixels, 0xff, sizeof pixels);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);

        const float corners[] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
        GLuint array = 0, buffer = 0;
        glGenVertexArrays(1, &array);
        glBindVertexArray(array);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }
}

int main(int argc, char** argv)
{
    const bool textured = argc > 1 && std::strcmp(argv[1], "textured") == 0;
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_Window* window = SDL_CreateWindow("Bare SDL window", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 550,
                                          610, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS |
                                              SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window)
        return 1;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context)
        return 1;
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    if (textured)
        draw_textured_rectangle();
    SDL_GL_SwapWindow(window);
    SDL_ShowWindow(window);
    for (SDL_Event event; SDL_WaitEvent(&event) && event.type != SDL_QUIT;)
    {
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
