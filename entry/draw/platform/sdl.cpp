#include "draw/platform/sdl.h"

#include "draw/platform/partial_copy.h"
#include "draw/platform/wayland_connection.h"
#include "draw/platform/x11_visual.h"

#include <SDL_opengl.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

namespace draw::platform
{
    namespace
    {
        constexpr const char* window_class = "lol.farwhist.setup";
        // SDL2 2.26 takes the X11 WM_CLASS and the Wayland app id from these variables.
        constexpr const char* class_variables[] = {"SDL_VIDEO_X11_WMCLASS", "SDL_VIDEO_WAYLAND_WMCLASS"};
        // Mesa's software renderer starts one rasterising thread per core and wakes every one of them
        // for each frame. For a window this small two threads do the drawing, and waking the others
        // cost more CPU than the drawing itself (the approval spinner: about 8 % of a core with 15
        // threads, 4 % with two). Mesa reads the count when it sets up the display's screen, while
        // the window and its context are made; a count the user chose is left alone.
        constexpr const char* renderer_threads_variable = "LP_NUM_THREADS";
        constexpr const char* renderer_threads = "2";

        using reset_status_fn = GLenum(APIENTRY*)();

        // The one state record of this layer: what the open window was made with, and what it
        // changed in the environment while it was made. UI thread only.
        struct state
        {
            bool robust = false;              // the context was created with robust access
            reset_status_fn reset_status = nullptr;  // glGetGraphicsResetStatus when available
            partial_copy_calls partial_copy;  // found by presents_parts for the current context
            // The user's own class variables, put back by ~window_environment (nullopt: unset).
            std::optional<std::string> users_classes[std::size(class_variables)];
            bool set_renderer_threads = false;  // LP_NUM_THREADS is ours, until ~window_environment
        };
        state& current()
        {
            static state value;
            return value;
        }

        std::optional<std::string> value_of(const char* variable)
        {
            const char* value = std::getenv(variable);
            return value ? std::optional<std::string>(value) : std::nullopt;
        }

        bool is_driver(const char* name)
        {
            const char* driver = SDL_GetCurrentVideoDriver();
            return driver && std::strcmp(driver, name) == 0;
        }

        SDL_GLContext make_current_context(SDL_Window* window)
        {
            SDL_GLContext context = SDL_GL_CreateContext(window);
            if (!context)
                return nullptr;
            if (!ok(SDL_GL_MakeCurrent(window, context)))
            {
                SDL_GL_DeleteContext(context);
                return nullptr;
            }
            return context;
        }
    }

    void prepare_video()
    {
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        SDL_SetHint(SDL_HINT_APP_NAME, "Norla Setup");
        // Lets a Wayland compositor blend the margin round the panel; X11 gets an alpha visual instead.
        SDL_SetHint(SDL_HINT_VIDEO_EGL_ALLOW_TRANSPARENCY, "1");
        // SDL2 asks X11 compositors to leave its windows alone by default, which would give up the
        // blended margin; a small dialog gains nothing from bypassing the compositor.
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    }

    window_environment::window_environment()
    {
        state& s = current();
        for (std::size_t i = 0; i < std::size(class_variables); ++i)
        {
            s.users_classes[i] = value_of(class_variables[i]);
            setenv(class_variables[i], window_class, 1);
        }
        s.set_renderer_threads = !std::getenv(renderer_threads_variable);
        if (s.set_renderer_threads)
            setenv(renderer_threads_variable, renderer_threads, 1);
    }

    window_environment::~window_environment()
    {
        state& s = current();
        for (std::size_t i = 0; i < std::size(class_variables); ++i)
        {
            if (s.users_classes[i])
                setenv(class_variables[i], s.users_classes[i]->c_str(), 1);
            else
                unsetenv(class_variables[i]);
            s.users_classes[i].reset();
        }
        if (s.set_renderer_threads)
            unsetenv(renderer_threads_variable);
        s.set_renderer_threads = false;
    }

    bool start_video()
    {
        if (!ok(SDL_Init(SDL_INIT_VIDEO)))
            return false;
        // Without a desktop session SDL2 falls back to drivers that show nothing (offscreen, a bare
        // console): the window would run where nobody can see or close it.
        if (is_driver("x11") || is_driver("wayland"))
            return true;
        SDL_Quit();
        return false;
    }

    void set_gl_attributes(bool robust)
    {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        int flags = SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG;
        if (robust)
            flags |= SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, flags);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION,
                            robust ? SDL_GL_CONTEXT_RESET_LOSE_CONTEXT : SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    }

    SDL_Window* create_window(const char* title, int width, int height)
    {
        const Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
        return SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    }

    bool choose_alpha_visual()
    {
        if (!is_driver("x11"))
            return false;
        const unsigned long visual = x11_alpha_visual();
        if (visual == 0)
            return false;
        SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, std::to_string(visual).c_str());
        return true;
    }

    void clear_alpha_visual() { SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, ""); }

    void set_icon(SDL_Window* window, unsigned char* rgba, int width, int height)
    {
        SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormatFrom(rgba, width, height, 32, width * 4, SDL_PIXELFORMAT_ABGR8888);
        if (!surface)
            return;
        SDL_SetWindowIcon(window, surface);
        SDL_FreeSurface(surface);
    }

    SDL_GLContext create_context(SDL_Window* window)
    {
        // A robust context reports a lost device through its reset status; drivers that cannot make
        // one still get a plain context.
        state& s = current();
        set_gl_attributes(true);
        SDL_GLContext context = make_current_context(window);
        s.robust = context != nullptr;
        if (!context)
        {
            set_gl_attributes(false);
            context = make_current_context(window);
        }
        s.reset_status = nullptr;
        if (context && s.robust)
        {
            void* address = SDL_GL_GetProcAddress("glGetGraphicsResetStatus");
            if (!address)
                address = SDL_GL_GetProcAddress("glGetGraphicsResetStatusARB");
            s.reset_status = reinterpret_cast<reset_status_fn>(address);
        }
        return context;
    }

    bool presents_with_alpha()
    {
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        if (!renderer)
            return false;
        for (const char* software : {"llvmpipe", "softpipe", "swrast"})
            if (std::strstr(renderer, software))
                return false;
        return true;
    }

    bool synchronise_with_display() { return ok(SDL_GL_SetSwapInterval(1)) && SDL_GL_GetSwapInterval() != 0; }

    int refresh_rate(SDL_Window* window)
    {
        const int display = SDL_GetWindowDisplayIndex(window);
        SDL_DisplayMode mode{};
        if (display < 0 || !ok(SDL_GetCurrentDisplayMode(display, &mode)))
            return 0;
        return mode.refresh_rate;
    }

    namespace
    {
        // After presenting: whether the context still has its device.
        bool device_kept()
        {
            const state& s = current();
            if (s.reset_status && s.reset_status() != GL_NO_ERROR)
                return false;
            // glGetError pops one error a call; look at a few so an earlier harmless one does not hide it.
            for (int i = 0; i < 8; ++i)
            {
                const GLenum error = glGetError();
                if (error == GL_NO_ERROR)
                    break;
                if (error == GL_CONTEXT_LOST)
                    return false;
            }
            return true;
        }
    }

    bool swap(SDL_Window* window)
    {
        // Without its compositor SDL's Wayland swap can wait for ever (platform/wayland_connection.h).
        if (display_lost(window))
            return false;
        SDL_GL_SwapWindow(window);
        return device_kept();
    }

    bool presents_parts() { return find_partial_copy(current().partial_copy); }

    bool present_part(SDL_Window* window, int x, int y, int width, int height)
    {
        if (width > 0 && height > 0)
        {
            int drawable_height = 0;
            SDL_GL_GetDrawableSize(window, nullptr, &drawable_height);
            copy_part(current().partial_copy, x, drawable_height - (y + height), width, height);
        }
        return device_kept();
    }

    bool is_minimized(SDL_Window* window) { return (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0; }

    bool has_mouse_focus(SDL_Window* window) { return window && SDL_GetMouseFocus() == window; }

    void push_wake_up()
    {
        SDL_Event event;
        std::memset(&event, 0, sizeof event);
        event.type = wake_up_event;
        SDL_PushEvent(&event);
    }

    void show_error_box(const char* title, const char* text)
    {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
    }
}
