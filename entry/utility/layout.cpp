#include "utility/layout.h"

#include "utility/failure.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace utility
{
    namespace
    {
        constexpr std::size_t password_buffer_limit = 1 << 20;
        constexpr const char no_home_error[] =
            "Setup could not find your home folder. Set HOME to your home folder and try again.";

        const char* absolute_env(const char* name)
        {
            const char* value = std::getenv(name);
            return value && value[0] == '/' ? value : nullptr;
        }

        // The account's home from the password database; empty when it has none that is absolute.
        std::filesystem::path password_home()
        {
            const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
            std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
            passwd entry{};
            passwd* found = nullptr;
            int error = 0;
            // ERANGE means the entry does not fit: grow the buffer and ask again (bounded, 1 MiB).
            while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
                   buffer.size() < password_buffer_limit)
                buffer.resize(buffer.size() * 2);
            if (error == 0 && found && found->pw_dir && found->pw_dir[0] == '/')
                return found->pw_dir;
            return {};
        }

        // A relative or missing HOME would put the data folder (which uninstall deletes recursively)
        // under the current folder or in world-writable /tmp; the account's own home is the safe answer.
        std::filesystem::path home_folder()
        {
            if (const char* home = absolute_env("HOME"))
                return home;
            std::filesystem::path home = password_home();
            ensure(!home.empty(), no_home_error);
            return home;
        }
    }

    std::filesystem::path data_home()
    {
        if (const char* data = absolute_env("XDG_DATA_HOME"))
            return data;
        return home_folder() / ".local" / "share";
    }

    std::filesystem::path launcher_folder() { return data_home() / "Norla" / "launcher"; }

    std::filesystem::path install_record_path() { return data_home() / "Norla" / "install.json"; }

    std::filesystem::path app_menu_entry_path()
    {
        return data_home() / "applications" / "lol.farwhist.launcher.desktop";
    }

    std::filesystem::path app_menu_icon_path()
    {
        return data_home() / "icons" / "hicolor" / "256x256" / "apps" / "lol.farwhist.launcher.png";
    }

    std::filesystem::path desktop_shortcut_path()
    {
        const char* home = absolute_env("HOME");
        return std::filesystem::path(home ? home : "/nonexistent") / "Desktop" / "lol.farwhist.launcher.desktop";
    }

    std::filesystem::path own_executable()
    {
        std::error_code error;
        std::filesystem::path candidate = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error)
            candidate.clear();
        ensure(candidate.has_root_directory(), "Could not locate Norla Setup.");
        return candidate;
    }
}
