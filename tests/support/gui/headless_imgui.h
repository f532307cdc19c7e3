// A Dear ImGui context without a display, for tests that draw the toolkit, the screens or whole
// frames: the program's own fonts with their atlas built, and a display the size of the window.
#pragma once

#include "draw/fonts.h"
#include "draw/ui/chrome.h"
#include "draw/window.h"

#include <imgui.h>

namespace gui
{
    // Creates the context and makes it current; the caller ends it (ImGui::DestroyContext, then
    // draw::forget_fonts), or a draw::c_window's destructor does.
    inline void start_headless_imgui()
    {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        const float margins = 2 * draw::window_margin;
        io.DisplaySize = ImVec2(draw::panel_width + margins, draw::panel_height + margins);
        draw::load_fonts(1.0f);
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
}
