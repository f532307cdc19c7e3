#include "draw/ui/tooltip.h"

#include "config/config.h"
#include "draw/ui/palette.h"
#include "draw/window.h"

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
            if (record.item == item)
                record.item = 0;
            return delay;
        }
        if (record.item != item)
            record = {item, now};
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
}
