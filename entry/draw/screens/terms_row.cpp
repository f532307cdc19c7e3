// The terms row of the install screen: the toggle, "I agree to the Terms of Service and Privacy
// Policy" with its links, and the game's licence line.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "draw/screens/screens.h"
#include "draw/ui/animation.h"
#include "draw/ui/chrome.h"
#include "draw/ui/controls.h"
#include "draw/ui/palette.h"
#include "draw/ui/text.h"

#include "config/build_settings.h"
#include "utility/browser.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>
#include <thread>

namespace draw
{
    namespace
    {

        // The opener waits up to two seconds for the desktop's verdict; the frame must not. A page
        // that cannot be opened is not reported to the user (nothing they could do about it), so
        // the verdict is dropped.
        void open_page(const char* address)
        {
            std::thread([page = std::string(address)] { utility::open_in_browser(page); }).detach();
        }

        struct segment
        {
            const char* text;
            const char* link;  // the page it opens; null for plain text, which toggles the agreement
        };

        // How a link looks: its colour at rest, how far hover blends it to white, its weight and font
        // size, its box height, and the underline's y and its alpha at rest (it rises to full with the
        // hover).
        struct link_look
        {
            std::uint32_t rest;
            float blend;
            bool bold;
            float size;
            float height;
            float underline_y;
            float underline_rest;
        };

        // One link; true in the frame it is pressed.
        bool draw_link(ImDrawList* list, const char* id, const std::string& tween, const char* text, ImVec2 at,
                       float width, const link_look& look)
        {
            ImGui::SetCursorScreenPos(at);
            ImGui::InvisibleButton(id, ImVec2(width, look.height));
            const bool hovered = ImGui::IsItemHovered();
            if (hovered)
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            const float hover = animate(tween, hovered, linear, 10);
            const std::uint32_t colour = lerp_color(look.rest, palette::text, look.blend * hover);
            if (look.bold)
                draw_text_bold(list, text, colour, at, look.height, look.size);
            else
                draw_text_regular(list, text, colour, at, look.height, look.size);
            list->AddLine(ImVec2(at.x, look.underline_y), ImVec2(at.x + width, look.underline_y),
                          palette::with_alpha(look.rest, look.underline_rest + (1 - look.underline_rest) * hover), 1);
            return ImGui::IsItemClicked(ImGuiMouseButton_Left);
        }
    }

    void draw_terms_row(c_window& window, ImDrawList* list, ImVec2 position)
    {
        const float x0 = position.x;
        const float y0 = position.y;
        const double now = ImGui::GetTime();
        const float e = static_cast<float>(1 - (now - window.terms_nudge_at) / nudge_ring_seconds);
        if (e > 0)
        {
            list->AddRect(ImVec2(x0 - 3, y0 - 1), ImVec2(x0 + 21, y0 + 23), palette::with_alpha(palette::accent, e), 6,
                          0, 2);
        }
        toggle_switch("##agree", &window.terms_agreed, "", position);

        static const segment sentence[] = {
            {"I agree to the ", nullptr},
            {"Terms of Service", config::build::terms_page},
            {" and ", nullptr},
            {"Privacy Policy", config::build::privacy_page},
        };
        ImFont* bold = font(true, 14);
        float x = x0 + 28;
        for (const segment& part : sentence)
        {
            const float width = text_width(bold, 14, part.text);
            ImGui::PushID(part.link ? part.link : part.text);
            if (part.link)
            {
                const link_look look{palette::accent, 0.35f, true, 14, 22, std::floor(y0 + 19.5f) + 0.5f, 0.35f};
                if (draw_link(list, "##link", std::string("link_") + part.link, part.text, ImVec2(x, y0), width, look))
                    open_page(part.link);
            }
            else
            {
                ImGui::SetCursorScreenPos(ImVec2(x, y0));
                ImGui::InvisibleButton("##label", ImVec2(width, 22));
                if (ImGui::IsItemClicked(ImGuiMouseButton_Left))
                    window.terms_agreed = !window.terms_agreed;
                draw_text_centered(list, part.text, palette::text, true, ImVec2(x, y0), 22);
            }
            ImGui::PopID();
            x += width;
        }

        ImFont* regular = font(false, 12.5f);
        const char* lead = "Minecraft itself is covered by the ";
        const char* eula = "Minecraft EULA";
        x = x0 + 28;
        const float y = y0 + 24;
        draw_text_regular(list, lead, palette::faint, ImVec2(x, y), 18, 12.5f);
        x += text_width(regular, 12.5f, lead);
        const float eula_width = text_width(regular, 12.5f, eula);
        const link_look look{palette::ghost, 1, false, 12.5f, 18, std::floor(y0 + 40) + 0.5f, 0.4f};
        if (draw_link(list, "##eula", "link_eula", eula, ImVec2(x, y), eula_width, look))
            open_page(config::build::licence_page);
        draw_text_regular(list, ".", palette::faint, ImVec2(x + eula_width, y), 18, 12.5f);
    }
}
