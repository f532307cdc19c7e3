// The uninstall screen: what goes, whether worlds and settings go too, Uninstall and Cancel.
#include "draw/ui/animation.h"
#include "draw/ui/chrome.h"
#include "draw/ui/controls.h"
#include "draw/ui/palette.h"
#include "draw/ui/text.h"
#include "draw/window.h"

#include <imgui.h>

#include <cmath>

namespace draw
{
    // Rebuilt in full on each call, with the toggle writing erase_data in place and the two
    // buttons handing over to start() and request_close(). Nothing is deleted here.
    void c_window::draw_uninstall(ImDrawList* list)
    {
        draw_text_bold(list, "Uninstall Norla", palette::text, panel(36, 54), 32.8f, 24);
        draw_text_centered(list, "Removes the app, its shortcuts and its app menu entry.", palette::muted, false,
                           panel(36, 92.8f), 21.7f);
        toggle_switch("##erase", &erase_data, "Also delete worlds, instances and settings", panel(36, 136.5f));
        // The tween is requested even while the warning is hidden, since an entry moves only when
        // asked for and the fade-out has to play too. At this speed a full fade takes about 0.22
        // s.
        const float a = animate("erase_warning", erase_data, linear, 4.5454545f);
        if (a > 0.001f)
            draw_text_regular(list, "Your worlds can\u2019t be brought back after this.", palette::with_alpha(palette::warning, a),
                              panel(64, 166.5f), 17, 12.5f);

        // The buttons are laid out leftwards from x = 504, so each width must be known before its
        // position.
        const float remove_width = text_size_padded("Uninstall", 14, 20);
        const float keep_width = text_size_padded("Cancel", 14, 16);
        if (styled_button("##remove", "Uninstall", danger, panel(504 - remove_width, 528), ImVec2(remove_width, 44), 14))
            start();
        if (styled_button("##keep", "Cancel", ghost, panel(504 - remove_width - 8 - keep_width, 528),
                          ImVec2(keep_width, 44), 14))
            request_close();
    }
}
