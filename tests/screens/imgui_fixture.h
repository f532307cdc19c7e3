// A headless Dear ImGui for the toolkit and screen tests: a real font atlas (the program's own
// fonts), the window's display size, and frames driven by hand with a chosen time step and mouse.
#pragma once

#include "support/gui/headless_imgui.h"

#include "config/config.h"
#include "draw/fonts.h"
#include "draw/ui/animation.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

namespace screens_test
{
    class imgui_fixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            gui::start_headless_imgui();
            config::settings->animations = true;
            config::settings->tooltips = true;
            draw::animation_table.entries.clear();
            draw::animation_table.next_prune_frame = 0;
        }

        void TearDown() override
        {
            draw::forget_fonts();
            ImGui::DestroyContext();
            config::settings->animations = true;
            config::settings->tooltips = true;
        }

        // One whole frame of `delta` seconds with the mouse at `mouse` (left button down or up);
        // `body` runs inside a full-window panel like the setup's, with its draw list.
        void frame(const std::function<void(ImDrawList*)>& body, ImVec2 mouse = ImVec2(-1, -1), bool down = false,
                   float delta = 1.0f / 60)
        {
            ImGuiIO& io = ImGui::GetIO();
            io.DeltaTime = delta;
            io.MousePos = mouse;
            io.MouseDown[0] = down;
            ImGui::NewFrame();
            draw::animation_table.frame_delta = delta;  // the window sets it in its own frames
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(io.DisplaySize);
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("Norla Setup", nullptr,
                         ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings);
            last_list = ImGui::GetWindowDrawList();
            body(last_list);
            ImGui::End();
            ImGui::PopStyleVar();
            ImGui::EndFrame();
            ImGui::Render();
        }

        ImDrawList* last_list = nullptr;
    };
}
