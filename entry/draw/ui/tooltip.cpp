/*
 * Times how long the pointer has rested on an item and draws the tooltip window. item_hover_delay
 * reads Dear ImGui's last-item state, so it must run right after the item is submitted;
 * draw_tooltip checks no delay itself.
 */
#include "draw/ui/tooltip.h"

#include "draw/fonts.h"
#include "draw/ui/palette.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace draw
{
    hover_delay item_hover_delay(hover_record& record, double now)
    {
        hover_delay delay;
        const ImGuiID item = ImGui::GetItemID();
        if (!ImGui::IsItemHovered())
        {
            // Only the item that holds the record clears it; otherwise other unhovered items would
            // restart the hovered one's delay every frame.
            if (record.item == item)
                record.item = 0;
            return delay;
        }
        if (record.item != item)
            record = {item, now};
        // Hovered since 10.0, the item is pending at 10.1 and due from 10.4 on.
        delay.due_at = record.since + hover_delay_seconds;
        delay.due = now >= delay.due_at;
        delay.pending = !delay.due;
        return delay;
    }

    bool draw_tooltip(const std::string& text)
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
        // Must be read before EndTooltip, while the tooltip is still the current window.
        const bool visible = !ImGui::GetCurrentWindowRead()->Hidden;
        ImGui::PushTextWrapPos(380);
        ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
        ImGui::PopFont();
        ImGui::PopStyleColor(3);
        ImGui::PopStyleVar(4);
        return visible;
    }
}
