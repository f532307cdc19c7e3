#include "utility/desktop_entry.h"

#include "utility/failure.h"
#include "utility/file_writing.h"
#include "utility/layout.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace utility
{
    namespace
    {
        constexpr char entry_error[] = "Could not create the app menu entry.";

        // Whether files can be made in the folder: in it when it exists, else in the folder above it
        // that does, where the writer will create the missing ones.
        bool can_create_in(std::filesystem::path folder)
        {
            struct stat info{};
            while (::stat(folder.c_str(), &info) != 0 && errno == ENOENT && folder.has_relative_path())
                folder = folder.parent_path();
            return ::access(folder.c_str(), W_OK | X_OK) == 0;
        }
    }

    std::string escape_desktop_value(const std::string& value)
    {
        std::string escaped;
        escaped.reserve(value.size());
        for (const char c : value)
        {
            // A line break would end the value and let the rest of the path become a key of its own.
            ensure(c != '\r' && c != '\n', "The installation path can't contain line breaks.");
            if (c == '\\')
                escaped += '\\';
            escaped += c;
        }
        return escaped;
    }

    std::string quote_exec(const std::string& program)
    {
        std::string quoted = "\"";
        for (const char c : program)
        {
            if (c == '\\' || c == '"' || c == '`' || c == '$')
                quoted += '\\';
            else if (c == '%')
                quoted += '%';  // a lone % would start a field code
            quoted += c;
        }
        quoted += '"';
        return escape_desktop_value(quoted);
    }

    void write_desktop_entry(const std::filesystem::path& launcher, const std::filesystem::path& entry)
    {
        // All three values are built before the file is touched, so a bad path leaves no half entry.
        const std::string icon = escape_desktop_value(app_menu_icon_path().string());
        const std::string folder = escape_desktop_value(launcher.parent_path().string());
        const std::string exec = quote_exec(launcher.string());
        const std::string text = "[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Name=Norla Launcher\n"
                                 "Comment=The Minecraft launcher built for speed and privacy.\n"
                                 "Exec=" + exec + "\n"
                                 "Path=" + folder + "\n"
                                 "Icon=" + icon + "\n"
                                 "Terminal=false\n"
                                 "Categories=Game;\n"
                                 "StartupWMClass=lol.farwhist.launcher\n";
        write_file_atomically(entry, text, 0755, entry_error);
    }

    void check_desktop_folders(bool shortcut)
    {
        ensure(can_create_in(app_menu_entry_path().parent_path()), entry_error);
        // The icon belongs to the app-menu entry: without its folder the entry is what goes missing.
        ensure(can_create_in(app_menu_icon_path().parent_path()), entry_error);
        if (shortcut)
            ensure(can_create_in(desktop_shortcut_path().parent_path()), entry_error);
    }
}
