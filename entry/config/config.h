// The installed launcher's own settings, read once at start-up; the setup follows three of its
// appearance switches (animations, effects, tooltips) and never writes the file.
#pragma once

#include "config/build_settings.h"

#include <atomic>
#include <filesystem>
#include <string>

namespace config
{
    class c_settings
    {
    public:
        // Resets the file-backed fields to their defaults and reads the settings file; never throws.
        // A value is taken only when it has the right type and lies in range.
        void load();

        std::filesystem::path settings_file;  // set by load when empty: <data>/Norla/settings.json
        std::filesystem::path game_folder;    // $HOME/.minecraft when HOME is absolute; not in the file

        // Written by load on the main thread before any worker starts; read by the window afterwards.
        bool animations = true;
        bool effects = true;
        bool tooltips = true;
        std::atomic<int> downloads = 6;     // 1 to 6
        int priority = 0;                    // 0 to 4
        int cores = 1;                       // 0 to 4,096
        bool auto_login = true;
        bool discord = true;
        int memory = 4096;                   // MiB, 1,024 to 16,384
        int width = 1280;                    // 640 to 7,680
        int height = 720;                    // 480 to 4,320
        std::string source = "CurseForge";  // "CurseForge" or "Modrinth"
        std::filesystem::path folder;        // absolute, or empty
        std::filesystem::path storage;       // absolute, or empty

    private:
        void reset();
    };

    // The one process-wide instance, made during static initialisation and never freed; read it from
    // main onwards, not from another file's static initialiser.
    extern c_settings* const settings;
}
