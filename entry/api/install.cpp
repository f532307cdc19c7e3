#include "api/install.h"

#include "api/http/http.h"
#include "api/release.h"
#include "api/service_host.h"
#include "config/build_settings.h"
#include "resources/resources.h"
#include "utility/app_icon.h"
#include "utility/desktop_database.h"
#include "utility/desktop_entry.h"
#include "utility/failure.h"
#include "utility/file_writing.h"
#include "utility/folders.h"
#include "utility/layout.h"
#include "utility/records.h"
#include "utility/temporary_file.h"
#include "utility/text.h"
#include "utility/verify.h"

#include <sys/stat.h>

#include <optional>
#include <system_error>

namespace api
{
    namespace fs = std::filesystem;

    namespace
    {
        // Purpose words of the temporary files in the install folder; a killed run leaves them behind.
        constexpr char download_purpose[] = "download";
        constexpr char tool_purpose[] = "setup";

        // Removes the install folder on the way out when this run created it and it is still empty;
        // folders made above it stay. Once the folder is held open, only that folder goes: whatever
        // took its place at the path (a link of the user's, another folder) stays.
        struct folder_rollback
        {
            fs::path folder;
            std::optional<struct stat> held;  // the held folder's identity, once it is opened
            ~folder_rollback()
            {
                if (folder.empty())
                    return;
                struct stat now{};
                if (held && (lstat(folder.c_str(), &now) != 0 || now.st_dev != held->st_dev || now.st_ino != held->st_ino))
                    return;
                std::error_code ignored;
                fs::remove(folder, ignored);
            }
        };

        // The release record to install: the first reply's, or, when none is offered to this client
        // yet, the one offered after the browser approval.
        nlohmann::json offered_release(utility::transport& session, const utility::progress_fn& progress,
                                       const install_hooks& hooks)
        {
            nlohmann::json reply = session.request_json(L"/api/client/launcher", nullptr);
            const auto release = reply.find("release");
            if (release == reply.end() || release->is_null())
            {
                approve_install(session, progress, hooks.open_browser, hooks.pacing);
                reply = session.request_json(L"/api/client/launcher", nullptr);
            }
            const auto offered = reply.find("release");
            utility::ensure(offered != reply.end(), "No compatible release has been published yet.");
            validate_release(*offered);
            return *offered;
        }

        void prepare_folder(const fs::path& folder, std::uint64_t size, folder_rollback& rollback)
        {
            utility::reject_links(folder);
            std::error_code missing;
            if (fs::status(folder, missing).type() == fs::file_type::not_found || missing)
                rollback.folder = folder;
            utility::create_folders(folder);
            utility::reject_links(folder);
            // Again now that it exists: another user may have made it between the check and here.
            utility::check_install_folder(folder);
            // Downloads and tool copies of runs that were killed, up to 64 MiB each, would pile up;
            // they go before the free space is measured, since they take part of it.
            utility::remove_stale_temporaries(folder, {download_purpose, tool_purpose});
            utility::ensure(fs::space(folder).available > size + install_headroom_bytes,
                            "Free at least 200 MB before installing Norla.");
        }

        // Copies the running setup beside the launcher as its maintenance tool, unless it already
        // runs from there.
        void place_maintenance_tool(const fs::path& folder)
        {
            const fs::path running = utility::own_executable();
            const fs::path target = folder / "norlasetup";
            utility::reject_links(target);
            std::error_code differs;
            if (fs::equivalent(running, target, differs) && !differs)
                return;
            utility::temp_file_guard copy(utility::temporary_beside(folder, tool_purpose));
            std::error_code failed;
            fs::copy_file(running, copy.path(), failed);
            utility::ensure(!failed && chmod(copy.path().c_str(), 0755) == 0,
                            "Norla installed, but its maintenance tool could not be copied. Run Setup again.");
            utility::move_into_place(copy.path(), target);
            copy.dismiss();
        }

        // Inside Flatpak the sandbox's own export handles menus and icons.
        bool inside_flatpak(const install_hooks& hooks)
        {
            std::error_code unknown;
            return fs::exists(hooks.flatpak_marker, unknown) && !unknown;
        }

        void integrate_with_desktop(const fs::path& launcher, bool shortcut, const install_hooks& hooks)
        {
            if (inside_flatpak(hooks))
                return;
            utility::write_desktop_entry(launcher, utility::app_menu_entry_path());
            utility::write_app_menu_icon();
            if (shortcut)
                utility::write_desktop_entry(launcher, utility::desktop_shortcut_path());
            utility::refresh_desktop_database();
        }
    }

    install_result install(std::atomic<bool>& cancel, bool shortcut, const fs::path& chosen,
                           const utility::progress_fn& progress, const install_hooks& hooks)
    {
        utility::check_install_folder(chosen);
        // Before the first request: once the launcher is in place, a desktop file that cannot be
        // written would end the job with files placed and no record naming them.
        if (!inside_flatpak(hooks))
            utility::check_desktop_folders(shortcut);
        // The folder as it was checked: ".." resolved by name, so that "a/link/.." can never lead the
        // writes below through a link the check did not see.
        const fs::path folder = chosen.lexically_normal();
        utility::transport session(cancel);
        progress(status_checking, -1);
        const nlohmann::json record = offered_release(session, progress, hooks);
        const auto size = record.at("size").get<std::uint64_t>();
        const std::wstring version = utility::to_wide(record.at("version").get<std::string>());

        // Declared after the transport so that, on a failure, the download goes first, then the
        // folder, and the transport last.
        folder_rollback rollback;
        prepare_folder(folder, size, rollback);
        // From here the download lives in this folder by descriptor: it is made, checked, given its
        // mode and, on a failure, removed there, even when the folder's path is swapped meanwhile.
        const utility::unique_fd held = utility::open_folder(folder);
        struct stat identity{};
        utility::ensure(held && fstat(held.get(), &identity) == 0, "Could not create the download file.");
        rollback.held = identity;
        utility::temporary_file download(held.get(), utility::temporary_beside(folder, download_purpose));

        progress(status_downloading, 0);
        session.request(service_host_wide(), utility::to_wide(record.at("url").get<std::string>()), download,
                        static_cast<unsigned long>(size), progress);

        progress(status_verifying, -1);
        utility::verify_download(download.descriptor(), record.at("sha256").get<std::string>(), size);
        // The last point at which Cancel stops the installation: nothing after this talks to the network.
        session.ensure_active();

        progress(status_placing, -1);
        const fs::path launcher = folder / "norla";
        utility::ensure(fchmod(download.descriptor(), 0755) == 0, "Could not install Norla in your user folder.");
        // By path, behind the link checks: a folder swapped for a link meanwhile gets the link sentence.
        utility::move_into_place(download.path(), launcher);
        download.dismiss();
        rollback.folder.clear();

        place_maintenance_tool(folder);
        utility::write_file_atomically(folder / "THIRD_PARTY_NOTICES.txt",
                                       std::string(resources::view(resources::notices_text, resources::notices_text_size)),
                                       0644, "The third-party notices could not be saved.");
        integrate_with_desktop(launcher, shortcut, hooks);
        utility::register_installation(folder, version);
        const bool signin_saved = session.save_sign_in();
        progress(status_installed, 100);
        return {version, signin_saved};
    }
}
