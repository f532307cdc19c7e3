// The install screen: setup code, install folder, shortcut and terms choices, Install and the
// footnote. Immediate mode: everything is drawn and decided again every frame.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "draw/screens/folder_choice.h"
#include "draw/screens/install_rules.h"
#include "draw/screens/screens.h"
#include "draw/ui/animation.h"
#include "draw/ui/chrome.h"
#include "draw/ui/controls.h"
#include "draw/ui/palette.h"
#include "draw/ui/text.h"
#include "draw/window.h"

#include "config/config.h"
#include "utility/records.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace draw
{
    namespace
    {
        // Rows start at x 36, so the right edge is 504, the number the right-aligned buttons below
        // subtract their widths from.
        constexpr float field_width = 468;

        // Drops the fractions of a position, so text placed at a y such as 213.1375 starts on a
        // whole pixel.
        ImVec2 floored(ImVec2 point) { return ImVec2(std::floor(point.x), std::floor(point.y)); }

        bool inside_flatpak()
        {
            std::error_code error;
            // With the error_code overload a failed lookup does not throw; an unknown status
            // counts as not existing.
            return std::filesystem::exists(std::filesystem::status("/.flatpak-info", error));
        }

        // The code box and its field; true when Enter was pressed in it.
        bool draw_code_field(c_window& window, ImDrawList* list, double now)
        {
            draw_text_bold(list, "Setup code", palette::ghost, panel(36, 136.9f), 17.8f, 13);
            // The trailing space is measured too, which leaves the gap before "(optional)".
            const float label = text_width(font(true, 13), 13, "Setup code ");
            draw_text_bold(list, "(optional)", palette::faint, panel(36 + label, 136.9f), 17.8f, 13);

            const ImVec2 box = panel(36, 161.7f);
            list->AddRectFilled(box, box + ImVec2(field_width, 42), palette::field, 4);
            ImGui::SetCursorScreenPos(box);
            ImGui::PushFont(font(false, 14.5f));
            // Twice 13.75 plus the 14.5 px font gives 42, the height of the box drawn behind the
            // field.
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 13.75f));
            ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
            // The three frame colours are fully transparent because the box and its border are
            // drawn by hand.
            ImGui::PushStyleColor(ImGuiCol_FrameBg, 0u);
            ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, 0u);
            ImGui::PushStyleColor(ImGuiCol_FrameBgActive, 0u);
            ImGui::PushStyleColor(ImGuiCol_Text, palette::text);  // also the caret's colour in this version
            ImGui::PushStyleColor(ImGuiCol_TextDisabled, palette::faint);
            ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, palette::selection);
            ImGui::SetNextItemWidth(field_width);
            // With EnterReturnsTrue the result reports Enter, not edits, which is why edits are
            // picked up separately below. CharsUppercase raises a-z before the filter runs, so
            // lower-case typing gets past a filter that admits A-Z alone.
            const bool entered = ImGui::InputTextWithHint(
                "##code", "Paste a code from a friend or creator", window.code, sizeof window.code,
                ImGuiInputTextFlags_CharsUppercase | ImGuiInputTextFlags_EnterReturnsTrue |
                    ImGuiInputTextFlags_CallbackCharFilter,
                code_char_filter);
            // The IsItem calls refer to the item submitted last, so they must stay ahead of any
            // other widget. Stamping the time before judge_code makes a keystroke show as checking
            // in the same frame.
            if (ImGui::IsItemEdited())
                window.code_edited_at = now;
            const code_state state = judge_code(window.code, now, window.code_edited_at);
            const code_hint hint = hint_for(state);
            const float hover = animate("code_hover", ImGui::IsItemHovered(), linear, 5);
            const float focus = animate("code_focus", ImGui::IsItemActive(), linear, 5);
            const float wrong = animate("code_wrong", hint.wrong, linear, 5);
            // The counts must match the six colours and two style variables pushed above.
            ImGui::PopStyleColor(6);
            ImGui::PopStyleVar(2);
            ImGui::PopFont();

            // Each blend covers the one before it: focus wins over hover, and hover over the
            // warning.
            std::uint32_t border = lerp_color(palette::line, palette::warning, wrong);
            border = lerp_color(border, palette::line_hover, hover);
            border = lerp_color(border, palette::accent, focus);
            list->AddRect(box, box + ImVec2(field_width, 42), border, 4, 0, 1);

            // Remembers where the vertex buffer ends, so the fade below touches the hint and
            // spinner but not the box.
            const int hint_first = list->VtxBuffer.Size;
            float hint_x = 36;
            float room = field_width;
            if (state == code_state::checking)
            {
                draw_spinner(list, palette::accent, palette::line, panel(42, 220.2f), 12);
                // Checking ends through the passing of time, without any input, so the window is
                // marked as animating while it lasts.
                window.animating = true;
                hint_x = 56;
                // The hint moves right to clear the spinner and keeps its right edge: 56 + 448 is
                // still 504.
                room = 448;
            }
            draw_text_faded(list, font(false, 12.5f), hint.text, hint.colour, 12.5f, floored(panel(hint_x, 213.1375f)),
                            room);
            // The text is part of the key, so each hint has its own fade rather than sharing one.
            fade_vertices(list, hint_first, animate(std::string("code_hint_") + hint.text, true, linear, 5));
            return entered;
        }

        // The path, right-aligned when it does not fit, so its end stays visible; the start fades in.
        void draw_path_text(ImDrawList* list, const std::string& folder, float room)
        {
            ImFont* face = font(false, 13.5f);
            const ImVec2 at = floored(panel(48, 283.8325f));
            const float width = text_width(face, 13.5f, folder);
            if (width <= room)
            {
                list->AddText(face, 13.5f, at, palette::ghost, folder.c_str());
                return;
            }
            const int first = list->VtxBuffer.Size;
            // The shifted text starts left of the field, and this clip hides that part.
            list->PushClipRect(ImVec2(at.x, at.y - 4), ImVec2(at.x + room, at.y + 19.5f), true);
            // With a room of 300 and a width of 340 the text starts 40 px left of the field and
            // ends exactly at its right edge.
            list->AddText(face, 13.5f, ImVec2(at.x + room - width, at.y), palette::ghost, folder.c_str());
            list->PopClipRect();
            const float fade = edge_fade_width(room);
            // The factor is 0 at the field's left edge and reaches 1 one fade width further in.
            fade_vertices_along_x(list, first, [&](float x) { return (x - at.x) / fade; });
        }

        void press_change(c_window& window)
        {
            std::string refusal;
            // The chooser needs an existing folder, while the install folder may not be there yet,
            // so the start is looked up first; a failed lookup goes to the problem line instead of
            // opening anything.
            const auto start = chooser_start(window.folder, refusal);
            if (!start)
            {
                window.folder_error = refusal;
                return;
            }
            open_folder_dialog(start->string());
        }

        void draw_folder_row(c_window& window, ImDrawList* list, double now)
        {
            draw_text_bold(list, "Install to", palette::ghost, panel(36, 245.7f), 17.8f, 13);
            if (window.folder != window.default_folder)
            {
                const float width = text_size_padded("Use default", 12.5f, 8);
                if (styled_button("##default", "Use default", quiet, panel(504 - width, 243.7f), ImVec2(width, 22),
                                  12.5f))
                {
                    window.folder = window.default_folder;
                    window.folder_error.clear();
                    // Reads the space for window.folder, so it has to follow the assignment;
                    // otherwise the warning would still describe the previous drive.
                    window.read_free_space();
                }
            }

            const float change = text_size_padded("Change", 13.5f, 14);
            const ImVec2 box = panel(36, 270.5f);
            // The path box takes what the Change button and an 8 px gap leave of the row.
            const ImVec2 size(field_width - change - 8, 42);
            list->AddRectFilled(box, box + size, palette::field, 4);
            list->AddRect(box, box + size, palette::line, 4, 0, 1);
            // The 24 is 12 px of padding on each side; draw_path_text starts at x 48, 12 past the
            // box's edge.
            draw_path_text(list, window.folder, size.x - 24);

            ImGui::SetCursorScreenPos(box);
            // Nothing happens on a click; the invisible button gives the drawn path an item for
            // the tooltip to attach to.
            ImGui::InvisibleButton("##path", size);
            window.draw_item_tooltip(window.folder, now);

            if (styled_button("##change", "Change", secondary, panel(504 - change, 270.5f), ImVec2(change, 42), 13.5f))
                press_change(window);
        }

        // The problem line; returns how far it has opened (0 to 1) for the rows below it.
        float draw_problem_line(c_window& window, ImDrawList* list)
        {
            // Once the problem is solved the message is empty and its text goes at once, while the
            // returned room goes through its own eased animation, so the rows below need not jump.
            const std::string message = folder_problem(window.folder_error, window.free_mib);
            const bool shown = !message.empty();
            const float a = animate("folder_problem", shown, linear, 4.5454545f);
            if (shown)
                draw_text_faded(list, font(false, 12.5f), message.c_str(), palette::with_alpha(palette::warning, a),
                                12.5f, floored(panel(36, 320.9375f)), field_width);
            return animate("folder_problem_room", shown, ease_out_cubic, 5);
        }

        void press_install(c_window& window, double now)
        {
            // The code is judged by its length alone here, so pressing Install during the checking
            // period does not get a short code through.
            const install_refusal refusal = check_install(window.terms_agreed, window.free_mib, window.code);
            if (refusal == install_refusal::none)
            {
                // The acceptance is recorded before the job starts, and only after check_install
                // has seen the terms agreed.
                utility::accept_terms();
                window.start();
                return;
            }
            if (refusal == install_refusal::terms)
                window.terms_nudge_at = now;
            // The refusal cannot be none at this point, so refusal_toast returns a sentence, not
            // null.
            show_toast(window, refusal_toast(refusal));
        }

        void draw_footnote(ImDrawList* list, int ask)
        {
            const char* text = footnote_for(ask);
            if (!text)
                return;
            const int first = list->VtxBuffer.Size;
            draw_text_regular(list, text, palette::faint, panel(36, 544), 28, 12.5f);
            fade_vertices(list, first, animate("footnote", true, linear, 3.3333333f));
        }
    }

    void c_window::draw_install(ImDrawList* list, int ask)
    {
        const double now = ImGui::GetTime();
        draw_header(list, "Install Norla", "The Minecraft launcher built for speed and privacy.");
        const bool entered = draw_code_field(*this, list, now);
        draw_folder_row(*this, list, now);
        const float room = draw_problem_line(*this, list);
        // The rows slide from y 328.5 to 352.5 as the problem line opens, so that line has to be
        // drawn first. The Install button stays at 486.
        const float row = 328.5f + 24 * room;
        // Inside Flatpak the shortcut switch is left out, but the terms row keeps its place.
        if (!inside_flatpak())
            toggle_switch("##desktop", &desktop_shortcut, "Add a desktop shortcut", panel(36, row));
        draw_terms_row(*this, list, panel(36, row + 40));
        // Without agreement the button changes its style but still takes clicks, so that
        // press_install can say what is missing.
        const bool clicked = styled_button("##install", "Install", terms_agreed ? primary : secondary, panel(36, 486),
                                           ImVec2(field_width, 46), 15);
        if (clicked || entered)
            press_install(*this, now);
        draw_footnote(list, ask);
    }

    void c_window::read_free_space() { free_mib = free_mib_at(folder); }

    void c_window::apply_folder_choice()
    {
        std::optional<std::string> answer;
        {
            std::lock_guard lock(chosen_folder_mutex);
            // The swap takes the answer and leaves none behind, so it is handled once. The lock
            // covers just this, keeping the file system work below from holding up the chooser's
            // thread.
            answer.swap(chosen_folder);
        }
        if (!answer)
            return;
        try
        {
            // A refusal throws before folder is assigned, so the previous folder stays in use and
            // only the error changes.
            const std::string accepted = accept_folder_choice(*answer);
            folder = accepted;
            folder_error.clear();
            read_free_space();
        }
        catch (const std::exception& error)
        {
            folder_error = error.what();
        }
        redraw = true;
    }
}
