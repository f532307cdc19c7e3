#include "draw/presenter.h"

#include "draw/platform/sdl.h"

#include <backends/imgui_impl_opengl3.h>

#include <SDL_opengl.h>

namespace draw
{
    namespace
    {
        // Clears the part to transparent black and draws the frame's commands over it.
        void draw_part(ImDrawData& data, const pixel_rect& frame, const pixel_rect& part)
        {
            const bool whole = part == frame;
            if (!whole)
            {
                glEnable(GL_SCISSOR_TEST);
                glScissor(part.x, frame.height - (part.y + part.height), part.width, part.height);
            }
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            if (!whole)
                glDisable(GL_SCISSOR_TEST);
            ImGui_ImplOpenGL3_RenderDrawData(&data);
        }
    }

    void c_presenter::choose(bool vsync)
    {
        decided = true;
        parts = !vsync && platform::presents_parts();
        damage.forget();
        exposed = true;
    }

    bool c_presenter::present(SDL_Window* window, ImDrawData& data)
    {
        const pixel_rect frame = framebuffer_of(data);
        glViewport(0, 0, frame.width, frame.height);
        if (!parts)
        {
            drawn = frame;
            draw_part(data, frame, frame);
            return platform::swap(window);
        }
        drawn = damage.measure(data);
        if (!drawn.empty() && !limit_draw_data(data, drawn))
            drawn = frame;
        if (!drawn.empty())
            draw_part(data, frame, drawn);
        const pixel_rect shown = exposed ? frame : drawn;
        exposed = false;
        return platform::present_part(window, shown.x, shown.y, shown.width, shown.height);
    }
}
