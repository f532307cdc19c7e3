// Where the folder chooser's answer waits for the UI thread: the chooser's thread parks it here and
// wakes the main loop, and c_window::apply_folder_choice takes it over on the next pass.
#pragma once

#include "draw/platform/folder_chooser.h"
#include "draw/window.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace draw
{
    // The answer not yet taken over: a folder, or "" for a chooser that failed; empty when none.
    extern std::optional<std::string> chosen_folder;
    extern std::mutex chosen_folder_mutex;  // guards chosen_folder

    // The chooser's callback: parks the answer (a cancel parks nothing), marks the dialog closed and
    // wakes the main loop.
    void on_folder_chosen(platform::folder_answer answer, const std::string& path);

    // Opens the chooser at the folder for the window; false when one is still open.
    bool open_folder_dialog(const std::string& start_folder);
}
