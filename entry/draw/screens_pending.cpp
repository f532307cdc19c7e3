// TEMPORARY: minimal stand-ins for the screens and the toolkit pieces the frame calls, so the window
// links and runs before the real ones land. The screens' owner deletes this file with that landing.
#include "draw/window.h"

#include <SDL_opengl.h>

namespace draw
{
    std::atomic<bool> folder_dialog_open{false};

    void c_window::draw_install(ImDrawList*, int) {}
    void c_window::draw_uninstall(ImDrawList*) {}
    void c_window::draw_busy(ImDrawList*, const screen_view&) {}
    void c_window::draw_finish(ImDrawList*, const screen_view&, bool) {}
    void c_window::draw_toast(ImDrawList*) {}
    void c_window::draw_title_bar(ImDrawList*) {}
    void c_window::apply_folder_choice() {}
    void c_window::read_free_space() { free_mib = -1; }

    bool animations_moving() { return false; }
    void prune_animations() {}
    void reset_busy_animation(c_window& window)
    {
        window.copied_until = 0;
        window.screen_shown_at = ImGui::GetTime();
    }

    unsigned int upload_texture(const unsigned char* rgba, int width, int height)
    {
        if (!gl_context || width <= 0 || height <= 0)
            return 0;
        GLuint texture = 0;
        glGenTextures(1, &texture);
        if (texture == 0)
            return 0;
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glBindTexture(GL_TEXTURE_2D, 0);
        return texture;
    }
}
