// Opening and tearing down the window, the close request, the item tooltip and the drag hit test.
#include "draw/window.h"

#include "config/config.h"
#include "draw/fonts.h"
#include "draw/platform/folder_chooser.h"
#include "draw/platform/sdl.h"
#include "draw/ui/chrome.h"
#include "resources.h"
#include "utility/failure.h"
#include "utility/layout.h"
#include "utility/records.h"
#include "utility/text.h"

#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <stb_image.h>

#include <SDL_opengl.h>

#include <cmath>
#include <future>
#include <memory>
#include <system_error>
#include <utility>

namespace draw
{
    SDL_Window* sdl_window = nullptr;
    SDL_GLContext gl_context = nullptr;
    unsigned int logo_texture = 0;
    ImVec2 logo_size{0, 0};
    const float window_margin = 5.0f;

    namespace
    {
        struct pixels_deleter
        {
            void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
        };
        using pixels = std::unique_ptr<unsigned char, pixels_deleter>;

        // The logo as tightly packed RGBA; no pixels when it cannot be decoded.
        struct decoded_logo
        {
            pixels rgba;
            int width = 0;
            int height = 0;
        };

        decoded_logo decode_logo()
        {
            decoded_logo logo;
            int channels = 0;
            logo.rgba.reset(stbi_load_from_memory(resources::logo_png, static_cast<int>(resources::logo_png_size),
                                                  &logo.width, &logo.height, &channels, 4));
            return logo;
        }

        // Decodes the logo beside SDL's start where a thread can be had, else when it is asked for.
        std::future<decoded_logo> start_decoding_logo()
        {
            try
            {
                return std::async(std::launch::async, decode_logo);
            }
            catch (const std::system_error&)
            {
                return std::async(std::launch::deferred, decode_logo);
            }
        }

        // Device pixels per window pixel, from the drawable the context renders into.
        float framebuffer_scale(SDL_Window* window)
        {
            int width = 0, height = 0, drawable_width = 0, drawable_height = 0;
            SDL_GetWindowSize(window, &width, &height);
            SDL_GL_GetDrawableSize(window, &drawable_width, &drawable_height);
            if (width <= 0 || drawable_width <= 0)
                return 1.0f;
            return static_cast<float>(drawable_width) / static_cast<float>(width);
        }

        // The window and its context, with an alpha visual where a compositor can blend it. A visual
        // the driver cannot make a context for falls back to the default one.
        void create_window_and_context(const char* title)
        {
            const int width = static_cast<int>(panel_width + 2 * window_margin);
            const int height = static_cast<int>(panel_height + 2 * window_margin);
            platform::set_gl_attributes(false);
            const bool alpha = platform::choose_alpha_visual();
            sdl_window = platform::create_window(title, width, height);
            if (alpha && sdl_window)
            {
                gl_context = platform::create_context(sdl_window);
                if (gl_context && platform::presents_with_alpha())
                    return;
                if (gl_context)
                    SDL_GL_DeleteContext(gl_context);
                gl_context = nullptr;
                SDL_DestroyWindow(sdl_window);
                platform::clear_alpha_visual();
                sdl_window = platform::create_window(title, width, height);
            }
            platform::clear_alpha_visual();
            utility::ensure(sdl_window != nullptr, "Could not open Setup.");
            gl_context = platform::create_context(sdl_window);
        }
    }

    c_window::c_window() : c_window(real_job_calls()) {}

    c_window::c_window(job_calls calls) : jobs(std::move(calls)) {}

    void c_window::open(bool uninstall)
    {
        // Set before the font bake and the logo decoding start their threads, and put back once both
        // have ended: it is destroyed after them, also when opening fails.
        platform::window_environment environment;
        // SDL2 draws X11 windows at one device pixel per window pixel; a Wayland output's scale is
        // known once the window exists, and the fonts are then baked again at it.
        font_bake bake(1.0f);
        std::future<decoded_logo> decoding = start_decoding_logo();
        uninstall_mode = uninstall;
        default_folder = utility::utf8_of_path(utility::launcher_folder());
        folder = utility::utf8_of_path(utility::read_saved_location());
        read_free_space();

        platform::prepare_video();
        if (!platform::start_video())
            throw utility::failure("Setup could not open its window. Start it from your desktop session.");
        create_window_and_context(uninstall_mode ? "Uninstall Norla Launcher" : "Norla Launcher Setup");
        SDL_SetWindowHitTest(sdl_window, hit_test, this);
        // One decoding serves the icon and the header's texture.
        decoded_logo logo = decoding.get();
        if (logo.rgba)
            platform::set_icon(sdl_window, logo.rgba.get(), logo.width, logo.height);
        utility::ensure(gl_context != nullptr, "Setup could not start its renderer. Check your graphics drivers.");
        pacing = make_pacing(platform::synchronise_with_display(), platform::refresh_rate(sdl_window));

        fonts.atlas = bake.create_context(framebuffer_scale(sdl_window));
        ImGui::GetIO().IniFilename = nullptr;

        utility::ensure(logo.rgba != nullptr, "Setup could not load the Norla logo.");
        logo_size = ImVec2(static_cast<float>(logo.width), static_cast<float>(logo.height));
        logo_texture = upload_texture(logo.rgba.get(), logo.width, logo.height);
        logo.rgba.reset();
        utility::ensure(logo_texture != 0, "Setup could not display the Norla logo.");

        sdl_backend_ready = ImGui_ImplSDL2_InitForOpenGL(sdl_window, gl_context);
        gl_backend_ready = ImGui_ImplOpenGL3_Init("#version 150");
        if (sdl_backend_ready && gl_backend_ready)
            fonts.texture = create_font_texture();
        utility::ensure(fonts.texture != 0, "Setup could not initialize its interface.");
    }

    c_window::~c_window()
    {
        cancel.exchange(true);
        ask_cancel.exchange(true);
        if (start_thread.joinable())
            start_thread.join();
        if (ask_thread.joinable())
            ask_thread.join();
        // A folder dialog still open is ended and its thread joined while SDL can take its wake-up.
        platform::close_folder_chooser();
        if (gl_context)
            delete_font_texture(fonts.texture);
        if (gl_backend_ready)
            ImGui_ImplOpenGL3_Shutdown();
        if (sdl_backend_ready)
            ImGui_ImplSDL2_Shutdown();
        if (ImGui::GetCurrentContext())
        {
            ImGui::DestroyContext();
            forget_fonts();
        }
        fonts.atlas.reset();  // only now that no context draws with it
        if (logo_texture != 0 && gl_context)
            glDeleteTextures(1, &logo_texture);
        logo_texture = 0;
        if (gl_context)
            SDL_GL_DeleteContext(gl_context);
        gl_context = nullptr;
        if (sdl_window)
            SDL_DestroyWindow(sdl_window);
        sdl_window = nullptr;
        SDL_Quit();
    }

    void c_window::request_close()
    {
        if (!running)
        {
            close_requested = true;
            return;
        }
        // Past "Putting Norla in place…" nothing stops the installation any more: a close then
        // changes nothing, and the job ends on its outcome screen as it would have.
        {
            std::lock_guard lock(mutex);
            if (past_point_of_no_return)
                return;
        }
        cancel.exchange(true);
    }

    void c_window::keep_animating_until(double ui_time)
    {
        if (ui_time > animate_until)
            animate_until = ui_time;
    }

    void c_window::draw_item_tooltip(const std::string& text, double now)
    {
        const hover_delay delay = item_hover_delay(hovered_item, now);
        if (!config::settings->tooltips)
            return;
        if (delay.pending)
            keep_animating_until(delay.due_at);
        // Dear ImGui shows the tooltip from its second frame on, so the loop must draw that one too:
        // the pointer is still, and no event would bring it.
        else if (delay.due && !draw_tooltip(text))
            animating = true;
    }

    SDL_HitTestResult c_window::hit_test(SDL_Window*, const SDL_Point* point, void* data)
    {
        const c_window& window = *static_cast<const c_window*>(data);
        if (window.drag_allowed && window.drag_armed &&
            std::fabs(static_cast<float>(point->x) - window.drag_point.x) < 1.5f &&
            std::fabs(static_cast<float>(point->y) - window.drag_point.y) < 1.5f)
            return SDL_HITTEST_DRAGGABLE;
        return SDL_HITTEST_NORMAL;
    }
}
