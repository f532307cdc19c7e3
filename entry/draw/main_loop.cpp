// The main loop: events, the window fade, one frame, and rendering only when something changed.
#include "draw/window.h"

#include "config/config.h"
#include "draw/platform/sdl.h"
#include "draw/platform/wayland_connection.h"
#include "draw/presenter.h"
#include "utility/failure.h"

#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <chrono>

namespace draw
{
    namespace
    {
        constexpr Sint32 idle_wait_ms = 100;      // nothing moves: wake for events only
        constexpr Sint32 minimized_wait_ms = 500;
        constexpr float moving_delta_cap = 0.05f;       // seconds, after an animated frame
        constexpr float idle_delta_cap = 1.0f / 60.0f;  // seconds, after an idle wait
        constexpr const char* device_lost = "The graphics device was disconnected. Reopen Setup to continue.";

        bool animations_on() { return config::settings->animations; }

        // The window shows nothing, or not all of the last picture, or its size or scale changed
        // (moved to another display): the next frame is drawn and presented whole.
        bool lost_its_picture(Uint8 window_event)
        {
            return window_event == SDL_WINDOWEVENT_EXPOSED || window_event == SDL_WINDOWEVENT_SHOWN ||
                   window_event == SDL_WINDOWEVENT_RESTORED || window_event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                   window_event == SDL_WINDOWEVENT_MAXIMIZED || window_event == SDL_WINDOWEVENT_DISPLAY_CHANGED;
        }
    }

    float c_window::tween_delta() const
    {
        if (!ImGui::GetCurrentContext())
            return 0.0f;
        return std::min(ImGui::GetIO().DeltaTime, was_animating ? moving_delta_cap : idle_delta_cap);
    }

    void c_window::handle_event(const SDL_Event& event, bool& quit_now)
    {
        redraw = true;
        if (!folder_dialog_open.load())
            ImGui_ImplSDL2_ProcessEvent(&event);
        bool close = false;
        if (event.type == SDL_MOUSEMOTION)
        {
            drag_armed = false;
            drag_point = ImVec2(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
        }
        else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_LEAVE)
            drag_armed = false;
        else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)
            close = true;
        else if (event.type == SDL_WINDOWEVENT && lost_its_picture(event.window.event))
            presenter.redraw_all();
        else if (event.type == SDL_QUIT)
            close = true;
        if (close)
        {
            request_close();
            // A minimised window shows no fade, so it closes at once.
            if (platform::is_minimized(sdl_window) && !running)
                quit_now = true;
        }
    }

    void c_window::begin_frame()
    {
        ImGuiIO& io = ImGui::GetIO();
        // The SDL2 backend reads the mouse itself each frame, so holding back events is not enough
        // while the folder chooser is open: Dear ImGui is told to ignore the mouse altogether.
        if (folder_dialog_open.load())
            io.ConfigFlags |= ImGuiConfigFlags_NoMouse;
        else
            io.ConfigFlags &= ~ImGuiConfigFlags_NoMouse;
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        // The backend takes the pointer from SDL's global mouse state, which SDL 2.26 on X11 refreshes
        // only on raw input events: pointer moves injected through XTEST (remote desktops, input
        // tools) leave it behind, and the first press after such a move would be judged against the
        // old position. The window-relative state follows every motion event the window receives.
        if (!folder_dialog_open.load() && platform::has_mouse_focus(sdl_window))
        {
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            io.MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
        }
        // DeltaTime stays real, so the UI clock keeps real time; only tweens are capped.
        ImGui::NewFrame();
    }

    // Window fade; false once a close has faded out completely.
    bool c_window::fade_window()
    {
        const float step = 6.0f * tween_delta();
        const float before = window_alpha;
        if (close_requested || minimize_requested)
        {
            const float alpha = animations_on() ? window_alpha - step : 0.0f;
            window_alpha = alpha > 0 ? alpha : 0.0f;
            if (window_alpha != before)
                redraw = true;
            if (alpha > 0)
                return true;
            if (close_requested)
                return false;
            minimize_requested = false;
            SDL_MinimizeWindow(sdl_window);
            return true;
        }
        window_alpha = animations_on() ? std::min(window_alpha + step, 1.0f) : 1.0f;
        if (window_alpha != before)
            redraw = true;
        return true;
    }

    bool c_window::frame_animating() const
    {
        bool moving = running || animating;
        if (!moving && (in_transition || close_requested || minimize_requested || window_alpha < 1.0f))
            moving = animations_on();
        if (ImGui::GetTime() < animate_until)
            moving = true;
        return moving || animations_moving();
    }

    // Draws the built frame and presents it; false when the graphics device is gone.
    bool c_window::present()
    {
        if (!presenter.chosen())
            presenter.choose(pacing.vsync);
        return presenter.present(sdl_window, *ImGui::GetDrawData());
    }

    int c_window::run()
    {
        {
            std::lock_guard lock(mutex);
            shown = screen_view{choose_screen(), status, percent};
        }
        bool visible = false;
        for (;;)
        {
            const auto began = std::chrono::steady_clock::now();
            SDL_Event event;
            bool quit_now = false;
            while (!quit_now && SDL_PollEvent(&event))
                handle_event(event, quit_now);
            // A compositor that went away sends one quit, which would only cancel a running job, and
            // nothing can be shown any more: the run ends here in every state, with the status 1 that
            // the end of an X server gives on X11 (Xlib ends the program there).
            if (platform::display_lost(sdl_window))
                throw utility::failure(device_lost);
            if (quit_now)
                return 0;
            apply_folder_choice();
            if (platform::is_minimized(sdl_window))
            {
                SDL_WaitEventTimeout(nullptr, minimized_wait_ms);
                continue;
            }
            begin_frame();
            if (!fade_window())
            {
                ImGui::EndFrame();
                return 0;
            }
            draw_frame();
            ImGui::Render();
            drag_armed = true;
            const bool moving = frame_animating();
            if (!moving && !redraw && !was_animating)
            {
                SDL_WaitEventTimeout(nullptr, idle_wait_ms);
                continue;
            }
            if (!present())
                throw utility::failure(device_lost);
            redraw = false;
            if (!visible)
            {
                // Created hidden: the window appears with its first picture.
                SDL_ShowWindow(sdl_window);
                visible = true;
            }
            was_animating = moving;
            // Events end the wait at once, so pacing never holds input back.
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
            SDL_WaitEventTimeout(nullptr, moving ? pacing.wait_ms(elapsed.count()) : idle_wait_ms);
        }
    }
}
