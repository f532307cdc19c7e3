// The window's one door to SDL (SDL2 2.26): how it starts video, makes and presents the window,
// and reads SDL's answers.
// - App identity: the app name hint and the window class "lol.farwhist.setup" (X11 WM_CLASS and the
//   Wayland app id) are set before SDL_Init. SDL reads the class from the environment, so the
//   variables carry ours only while the window is opened (window_environment); then the user's own
//   values are back, and the launcher, the browser and zenity that we start inherit exactly the
//   user's environment. The thread count of Mesa's software renderer (LP_NUM_THREADS) is set for
//   that time too, unless the user set one.
// - Transparent margin: where an X11 compositing manager runs, an alpha-capable GLX visual is chosen
//   here and handed to SDL through its visual-id hint; on Wayland the EGL transparency hint lets the
//   compositor blend the margin. Without a compositor the margin shows the clear colour, black.
// - SDL's answers: every call whose result matters goes through ok(), the one place that knows how
//   SDL reports success, so no result is read inverted.
// - A lost graphics device: SDL_GL_SwapWindow reports nothing, so the context is made robust where
//   the driver offers it, and after each swap the reset status and GL_CONTEXT_LOST are read. A device
//   that vanishes without the driver telling GL (some X servers on a GPU reset) cannot be seen.
//   A Wayland compositor that went away counts as lost too, and the swap is not attempted then.
// - Presenting a part: GLX's sub-buffer copy (platform/partial_copy.h) after a frame that changed only a
//   few tiles, where the swap would not wait for the display anyway.
// - The workers' wake-up event is SDL_USEREVENT (0x8000).
#pragma once

#include <SDL.h>

#include <string>

namespace draw::platform
{
    // The one reading of an SDL result: calls that answer an int give 0 for success, calls that
    // answer an SDL_bool give SDL_TRUE.
    inline bool ok(int sdl_result) { return sdl_result == 0; }
    inline bool ok(SDL_bool sdl_result) { return sdl_result == SDL_TRUE; }

    // While it lives, the environment carries our window class for SDL and, unless the user chose
    // one, the software renderer's thread count for Mesa: both read them while the window and its
    // context are made. setenv and unsetenv are unsafe beside a thread that reads the environment,
    // so it is made before the window's own threads start (the font bake, the logo decoding) and
    // ends after they have ended, before any worker can start a program; it then puts back exactly
    // what the user had. Only the GL driver's own threads, started with the window (Mesa's
    // rasterisers and its shader-cache writer), are alive at that end.
    class window_environment
    {
    public:
        window_environment();
        ~window_environment();
        window_environment(const window_environment&) = delete;
        window_environment& operator=(const window_environment&) = delete;
    };

    // SDL's hints, before SDL_Init.
    void prepare_video();
    // SDL_Init for video on an X11 or Wayland display; false when neither can be reached.
    bool start_video();

    // OpenGL 3.3 core, forward-compatible, double-buffered RGBA8, no depth or stencil; robust when asked.
    void set_gl_attributes(bool robust);
    // A hidden, borderless, high-density OpenGL window; null on failure.
    SDL_Window* create_window(const char* title, int width, int height);
    // Picks an alpha visual for the next window when an X11 compositor runs; true when one was picked.
    bool choose_alpha_visual();
    void clear_alpha_visual();
    // The window icon from tightly packed RGBA pixels.
    void set_icon(SDL_Window* window, unsigned char* rgba, int width, int height);

    // A current OpenGL context for the window, robust when the driver offers it; null on failure.
    SDL_GLContext create_context(SDL_Window* window);
    // Whether the current context's renderer can present into a 32-bit alpha window. Mesa's software
    // rasterisers copy frames with an image of the wrong depth there, and the X server refuses it
    // with BadMatch, which ends the program: with them the window keeps the default visual.
    bool presents_with_alpha();
    // Asks for presenting in step with the display (swap interval 1); true when the driver took it.
    // Mesa's software renderers and many virtual machines refuse it.
    bool synchronise_with_display();
    // The refresh rate of the display that shows the window, in Hz; 0 when SDL does not know it.
    int refresh_rate(SDL_Window* window);
    // Presents the frame; false when the graphics device or the Wayland compositor was lost.
    bool swap(SDL_Window* window);
    // Whether the window can be shown one part of its back buffer without a swap, which keeps the
    // back buffer's pixels (Mesa's drivers on X11 offer it; call with the context current).
    bool presents_parts();
    // Shows that part (framebuffer pixels from the top-left corner) without a swap; an empty part
    // shows nothing. False when the graphics device was lost.
    bool present_part(SDL_Window* window, int x, int y, int width, int height);

    bool is_minimized(SDL_Window* window);
    // True while the pointer is over the window (or captured by it).
    bool has_mouse_focus(SDL_Window* window);
    // Pushes the wake-up event; safe from any thread. A full queue drops it: the loop wakes anyway.
    void push_wake_up();
    constexpr Uint32 wake_up_event = SDL_USEREVENT;  // 0x8000

    void show_error_box(const char* title, const char* text);
}
