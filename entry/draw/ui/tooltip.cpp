#include "draw/ui/tooltip.h"

#include "draw/ui/palette.h"
#include "draw/window.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace draw
{
    namespace
    {
        // Only one item is under the pointer at a time, so one record serves every item.
        struct hover_record
        {
            ImGuiID item = 0;
            double since = 0;
        };
        hover_record hovered_item;
    }

    hover_delay item_hover_delay(double now)
    {
        hover_delay delay;
        const ImGuiID item = ImGui::GetItemID();
        if (!ImGui::IsItemHovered())
        {
            if (hovered_item.item == item)
                hovered_item.item = 0;
            return delay;
        }
        if (hovered_item.item != item)
            hovered_item = {item, now};
        delay.due_at = hovered_item.since + hover_delay_seconds;
        delay.due = now >= delay.due_at;
        delay.pending = !delay.due;
        return delay;
    }

    void draw_tooltip(const std::string& text)
    {
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 7));
        ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 4);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 4);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
        ImGui::PushStyleColor(ImGuiCol_PopupBg, palette::tooltip);
        ImGui::PushStyleColor(ImGuiCol_Border, palette::line);
        ImGui::PushStyleColor(ImGuiCol_Text, palette::text);
        ImGui::PushFont(font(false, 13));
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(380);
        ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
        ImGui::PopFont();
        ImGui::PopStyleColor(3);
        ImGui::PopStyleVar(4);
    }
}
