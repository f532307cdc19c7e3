// Where the setup keeps everything in the user's home. The environment is read afresh on every call.
#pragma once

#include <filesystem>

namespace utility
{
    // XDG_DATA_HOME when absolute, else <home>/.local/share. <home> is HOME when absolute, else the
    // home folder of the password database; throws failure when neither gives an absolute folder.
    std::filesystem::path data_home();
    std::filesystem::path launcher_folder();      // <data>/Norla/launcher
    std::filesystem::path install_record_path();  // <data>/Norla/install.json
    std::filesystem::path app_menu_entry_path();  // <data>/applications/lol.farwhist.launcher.desktop
    std::filesystem::path app_menu_icon_path();   // <data>/icons/hicolor/256x256/apps/lol.farwhist.launcher.png
    std::filesystem::path desktop_shortcut_path();  // $HOME/Desktop/... (/nonexistent without an absolute HOME)
    // The running program, from /proc/self/exe; throws failure("Could not locate Norla Setup.").
    std::filesystem::path own_executable();
}
