// The hover tooltip and the delay before it shows. Dear ImGui 1.86 has no hover delay of its own, so
// the delay is timed here, per item, on the UI clock (real time).
#pragma once

#include <string>

namespace draw
{
    // How long the pointer rests on an item before its tooltip shows.
    inline constexpr double hover_delay_seconds = 0.4;

    struct hover_delay
    {
        bool due = false;       // hovered for the whole delay: show the tooltip
        bool pending = false;   // hovered, the delay not yet over
        double due_at = 0;      // UI-clock time at which a pending tooltip becomes due
    };

    // The item under the pointer and since when (UI clock). Only one item is hovered at a time, so
    // the window keeps one record for every item.
    struct hover_record
    {
        unsigned int item = 0;  // Dear ImGui's ID of the item, 0 for none
        double since = 0;
    };

    // The delay of the item submitted last: restarts whenever another item is hovered or none is.
    hover_delay item_hover_delay(hover_record& record, double now);

    // A tooltip window with the text, wrapped at 380 px, in the setup's colours. False on a frame in
    // which Dear ImGui only measures it: a tooltip is hidden on the frame it appears.
    bool draw_tooltip(const std::string& text);
}
