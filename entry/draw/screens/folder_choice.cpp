/*
 * Opens the folder chooser and parks its answer for the UI thread. folder_dialog_open admits one
 * chooser at a time: open_folder_dialog claims it, and either the callback or a failed open
 * releases it.
 */
#include "draw/screens/folder_choice.h"

#include "draw/platform/sdl.h"
#include "draw/window.h"

#include <SDL_syswm.h>

#include <cstdio>

namespace draw
{
    std::optional<std::string> chosen_folder;
    std::mutex chosen_folder_mutex;
    std::atomic<bool> folder_dialog_open{false};

    namespace
    {
        // The portal's handle of our window, so the dialog can sit on top of it (X11 only).
        std::string parent_handle()
        {
            SDL_SysWMinfo info;
            // SDL checks this version to know the struct's layout, so it has to be filled in
            // before the query.
            SDL_VERSION(&info.version);
            if (!sdl_window || !platform::ok(SDL_GetWindowWMInfo(sdl_window, &info)) || info.subsystem != SDL_SYSWM_X11)
                return {};
            char handle[32];
            std::snprintf(handle, sizeof handle, "x11:%lx", static_cast<unsigned long>(info.info.x11.window));
            return handle;
        }
    }

    void on_folder_chosen(platform::folder_answer answer, const std::string& path)
    {
        // Held to the end of the function, so a woken UI thread that takes the lock finds the
        // answer already parked.
        std::lock_guard lock(chosen_folder_mutex);
        if (answer == platform::folder_answer::failed)
            chosen_folder = std::string();
        else if (answer == platform::folder_answer::chosen)
            chosen_folder = path;
        folder_dialog_open.exchange(false);
        platform::push_wake_up();
    }

    bool open_folder_dialog(const std::string& start_folder)
    {
        // The exchange tests and claims the flag in one step, so two calls cannot both get
        // through.
        if (folder_dialog_open.exchange(true))
            return false;
        if (!platform::open_folder_chooser(start_folder, parent_handle(), on_folder_chosen))
        {
            folder_dialog_open.exchange(false);
            return false;
        }
        return true;
    }
}
