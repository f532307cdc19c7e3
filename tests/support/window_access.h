// The one door through which window tests reach inside draw::c_window, whose friend this is: the
// steps of one loop pass, the state the workers share with the frame, and what the frame keeps
// between passes. The program never uses it; its own door for tests is the constructor that takes
// stand-in job calls.
#pragma once

#include "draw/window.h"

namespace draw
{
    struct window_test_access
    {
        explicit window_test_access(c_window& window) : window(window) {}

        // One pass of the main loop, in its order: begin_frame, fade_window, draw_frame,
        // ImGui::Render; begin_frame needs the opened window's backends.
        void begin_frame() { window.begin_frame(); }
        bool fade_window() { return window.fade_window(); }
        void draw_frame() { window.draw_frame(); }
        void apply_folder_choice() { window.apply_folder_choice(); }

        // Shared with the workers: only with `mutex` held.
        std::mutex& mutex() { return window.mutex; }
        std::wstring& status() { return window.status; }
        int& percent() { return window.percent; }
        bool& done() { return window.done; }
        bool& past_point_of_no_return() { return window.past_point_of_no_return; }
        std::wstring& result_version() { return window.result_version; }
        bool& result_signin_saved() { return window.result_signin_saved; }
        int& ask_state() { return window.ask_state; }
        std::wstring& latest_version() { return window.latest_version; }
        std::atomic<bool>& cancel() { return window.cancel; }

        // The UI thread's.
        std::thread& start_thread() { return window.start_thread; }
        std::vector<step>& steps() { return window.steps; }
        int& current_step() { return window.current_step; }
        std::wstring& finished_version() { return window.finished_version; }
        bool& finished_signin_saved() { return window.finished_signin_saved; }
        bool& finished_past_point_of_no_return() { return window.finished_past_point_of_no_return; }
        screen_view& shown() { return window.shown; }
        bool& close_requested() { return window.close_requested; }
        bool& running() { return window.running; }
        bool& finished_ok() { return window.finished_ok; }
        bool& failed() { return window.failed; }
        bool& uninstall_mode() { return window.uninstall_mode; }
        bool& desktop_shortcut() { return window.desktop_shortcut; }
        bool& erase_data() { return window.erase_data; }
        bool& redraw() { return window.redraw; }
        bool& toast_shown() { return window.toast_shown; }
        bool& can_cancel() { return window.can_cancel; }
        double& animate_until() { return window.animate_until; }
        frame_pacing& pacing() { return window.pacing; }
        c_presenter& presenter() { return window.presenter; }

        c_window& window;
    };
}
