// The desktop's folder chooser, which "Change" on the install screen opens.
// - First choice: the file-chooser portal (org.freedesktop.portal.FileChooser, OpenFile with
//   directory set) over the session bus, through GIO, on a thread of its own. Works on GNOME, KDE
//   and other desktops that run xdg-desktop-portal, on X11 and Wayland, and inside Flatpak.
// - When no portal answers (no session bus, no portal service): `zenity --file-selection
//   --directory`, started with an argument vector, never through a shell.
// - Modality: the portal is asked for a modal dialog and given our X11 window id; zenity's dialog is
//   a window of its own, not tied to ours.
// The callback runs exactly once for every dialog opened (chosen, canceled or failed), on the
// chooser's thread.
#pragma once

#include <functional>
#include <string>

namespace draw::platform
{
    enum class folder_answer
    {
        chosen,    // the path is the chosen folder (UTF-8 bytes as the file system has them)
        canceled,  // the user closed the dialog, or close_folder_chooser ended it
        failed,    // no chooser could be shown, or it reported an error
    };

    using folder_callback = std::function<void(folder_answer answer, const std::string& path)>;

    // Opens the chooser at start_folder. parent_window is the portal's parent handle ("x11:<hex id>"
    // or empty). False, without a callback, when a dialog is still open.
    bool open_folder_chooser(const std::string& start_folder, const std::string& parent_window,
                             folder_callback callback);

    // Ends a pending dialog (its callback reports canceled) and joins the chooser's thread. The
    // window calls it before SDL and the chosen-folder slot go away; harmless when none is open.
    void close_folder_chooser();
}
