// The one window of Norla Setup: its record, the process-wide UI values that belong to it, and the
// entry points of the screens and the toolkit that its frame calls.
//
// Threads: everything here runs on the UI (main) thread, except `set_status` and the worker bodies,
// which write only the fields marked "shared" and only under `mutex`, and the two cancel atomics.
#pragma once

#include "draw/fonts.h"
#include "draw/job_calls.h"
#include "draw/pacing.h"
#include "draw/presenter.h"
#include "draw/ui/tooltip.h"

#include <SDL.h>
#include <imgui.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace draw
{
    // The screen kinds, each drawn by one method of c_window.
    enum class screen
    {
        install,
        uninstall,
        busy,
        finished,
        failed,
    };

    // What the screens draw in one frame.
    struct screen_view
    {
        screen kind = screen::install;
        std::wstring status;
        int percent = -1;
    };

    // One row of the busy screen: the status that makes it current and its label.
    struct step
    {
        const wchar_t* status;
        const char* label;
    };

    // The version query's state, kept as an int in c_window::ask_state.
    enum ask_state : int
    {
        ask_unanswered = 0,
        ask_offered = 1,   // a release is offered to this client
        ask_none = 2,      // none is offered yet
        ask_failed = 3,    // the query failed
    };

    struct window_test_access;

    class c_window
    {
    public:
        // A window whose workers run the workflow itself (real_job_calls).
        c_window();
        // A window whose workers make these calls instead: stand-ins for the workflow.
        explicit c_window(job_calls calls);
        ~c_window();
        c_window(const c_window&) = delete;
        c_window& operator=(const c_window&) = delete;

        // Opens the window hidden in the given mode (true: uninstall). Throws utility::failure.
        void open(bool uninstall);
        // Runs the main loop until the window closes; returns the exit status, 0. Throws
        // utility::failure when a frame cannot be presented.
        int run();
        // While a job runs: asks it to cancel and keeps the window open, or, once the installation is
        // past "Putting Norla in place…", does nothing. Otherwise closes the window.
        void request_close();
        // The buttons' action: starts a job, or after a success starts the launcher / closes.
        void start();
        // Starts the version query on ask_thread (install mode, once per run).
        void ask();
        // The progress target of the jobs; callable from any thread.
        void set_status(const std::wstring& text, int percent);

        // For the screens' and the toolkit's helpers.
        // Keeps the loop rendering frames until this UI-clock time: for time-based effects that no
        // tween drives (an icon that grows, a ring that fades, a tooltip waiting for its delay).
        void keep_animating_until(double ui_time);
        // Reads the free space at `folder` into free_mib.
        void read_free_space();
        // The tooltip of the item submitted last, once the pointer has rested on it for the delay
        // and when the settings' tooltips switch is on.
        void draw_item_tooltip(const std::string& text, double now);

        // UI thread only; the screens' and the toolkit's helpers read and write these.
        std::string folder;           // install folder shown and used (UTF-8)
        std::string default_folder;   // <data>/Norla/launcher (UTF-8)
        std::string folder_error;     // sentence of the last refused folder choice
        std::int64_t free_mib = -1;   // free space at `folder` in MiB, -1 unknown
        char code[17] = {};           // setup code, at most 16 characters
        double code_edited_at = -10.0;  // UI-clock time of the last code edit
        double copied_until = 0;      // until when the busy screen's Copy reads as copied
        std::string toast_text;       // toast message
        double toast_until = 0;       // UI-clock time at which the toast ends
        bool animating = false;       // a screen animates in this frame (set by screens)
        double screen_shown_at = 0;   // UI-clock time at which `shown` last changed screen
        bool terms_agreed = false;    // terms accepted
        double terms_nudge_at = -10.0;   // UI-clock time of the last Install refused for the terms

    private:
        // Window tests reach what lies below through this one door (tests/support/window_access.h).
        friend struct window_test_access;

        std::mutex mutex;  // guards the fields marked "shared" below
        std::atomic<bool> cancel{false};  // job cancel request; read by the installation

        // Shared: written by the workers and set_status, read by the UI; always under `mutex`.
        std::wstring status;                  // job status; after a failed job the error sentence
        int percent = -1;                     // job progress 0 to 100, -1 indeterminate
        bool done = false;                    // the job worker has finished
        bool past_point_of_no_return = false; // a status began with "Putting Norla in place…"
        std::wstring result_version;          // version the installation reported
        bool result_signin_saved = false;     // the installation saved the sign-in
        int ask_state = ask_unanswered;       // version-query state (draw::ask_state)
        std::wstring latest_version;          // version the query found

        // UI thread only from here on.
        // A loop pass's frame in its order: begin_frame (the backends' and Dear ImGui's new frame),
        // fade_window (false once a close has faded out), draw_frame (the content), ImGui::Render.
        void begin_frame();
        bool fade_window();
        void draw_frame();
        // Takes over the folder chooser's answer (the loop calls it once a pass).
        void apply_folder_choice();
        const job_calls jobs;         // the calls the workers make (the constructor's)
        std::thread start_thread;     // job worker
        std::vector<step> steps;      // step rows of the running job
        int current_step = -1;        // index of the lit step row
        std::wstring finished_version;                  // result_version as collected
        bool finished_signin_saved = false;             // result_signin_saved as collected
        bool finished_past_point_of_no_return = false;  // past_point_of_no_return as collected
        screen_view shown;            // what is drawn this frame
        bool close_requested = false; // the window is to close
        bool running = false;         // a job runs
        bool finished_ok = false;     // the last job succeeded
        bool failed = false;          // the last job failed, or the launcher could not be started
        bool uninstall_mode = false;  // set by open
        bool desktop_shortcut = true; // the desktop-shortcut choice
        bool erase_data = false;      // uninstall also deletes worlds and settings
        bool redraw = true;           // render the next frame even when nothing animates
        bool toast_shown = false;     // the toast is on screen
        // Copied each frame from the shared state: the running installation can still be canceled
        // (a cancel past "Putting Norla in place…" no longer stops it). The busy screen offers
        // Cancel only while this is set.
        bool can_cancel = false;
        double animate_until = 0;     // see keep_animating_until
        frame_pacing pacing;          // how animated frames are spaced; set by open
        c_presenter presenter;        // draws frames and brings them to the window

        // Screens and the toolkit pieces that belong to the window (their own files).
        void draw_install(ImDrawList* draw_list, int ask_state_copy);
        void draw_uninstall(ImDrawList* draw_list);
        void draw_busy(ImDrawList* draw_list, const screen_view& view);
        void draw_finish(ImDrawList* draw_list, const screen_view& view, bool ok);
        void draw_toast(ImDrawList* draw_list);
        void draw_title_bar(ImDrawList* draw_list);

        screen choose_screen() const;
        void collect_finished_job();
        float change_screen(const screen_view& view);
        void draw_panel(int ask_state_copy, float lift);
        void draw_screen(ImDrawList* list, int ask_state_copy);
        void keep_effects_running();
        void job_worker(bool shortcut, bool erase, std::string job_folder);
        void ask_worker();
        bool frame_animating() const;
        bool present();
        void handle_event(const SDL_Event& event, bool& quit_now);
        // The frame delta for tweens and fades: Dear ImGui's DeltaTime capped after an idle wait so
        // animations do not jump. The UI clock (ImGui::GetTime) itself runs in real time, so timers
        // (toasts, the code check, tooltips) keep their real durations.
        float tween_delta() const;

        std::thread ask_thread;               // version-query worker, started by main in install mode
        std::atomic<bool> ask_cancel{false};  // version-query cancel request; set only by the destructor
        bool succeeded = false;  // shared (under `mutex`): the job worker finished without an exception

        float screen_fade = 1.0f;     // opacity of the screen content during a screen change
        bool in_transition = false;   // a screen change is under way
        float window_alpha = 0;       // opacity of the whole window
        bool minimize_requested = false;  // the title bar asked to minimise
        bool was_animating = true;    // the last rendered frame was animating
        bool sdl_backend_ready = false;  // the Dear ImGui SDL backend is initialised
        bool gl_backend_ready = false;   // the Dear ImGui OpenGL 3 backend is initialised
        window_fonts fonts;           // the baked atlas and its texture, beside the Dear ImGui context
        hover_record hovered_item;    // the item whose tooltip delay runs
        bool item_hovered_last_frame = false;  // no drag starts on an item hovered a frame ago
        bool drag_armed = false;      // set after every built frame, cleared by mouse motion and leave
        ImVec2 drag_point{0, 0};      // window position of the last mouse motion
        bool drag_allowed = false;    // the pointer is over free panel space this frame

        // The SDL hit-test callback, handed this window: lets a press on free panel space drag it.
        static SDL_HitTestResult hit_test(SDL_Window* window, const SDL_Point* point, void* data);
    };

    // Process-wide values that belong to the one window.
    extern SDL_Window* sdl_window;
    extern SDL_GLContext gl_context;
    extern ImFont* regular_font;  // Inter Regular at 14 px
    extern ImFont* bold_font;     // Inter Bold at 14 px
    extern unsigned int logo_texture;
    extern ImVec2 logo_size;
    extern const float window_margin;  // 5 px round the 540 by 600 panel

    // Toolkit entry points the frame calls (defined by the toolkit).
    bool animations_moving();
    void prune_animations();
    void reset_busy_animation(c_window& window);
    // The logo's OpenGL texture with its mipmap chain; 0 on failure.
    unsigned int upload_texture(const unsigned char* rgba, int width, int height);

    // True from the moment the folder chooser opens until it answers (defined by the chooser).
    extern std::atomic<bool> folder_dialog_open;
}
