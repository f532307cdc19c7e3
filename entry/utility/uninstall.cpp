#include "utility/uninstall.h"

#include "utility/desktop_database.h"
#include "utility/failure.h"
#include "utility/file_writing.h"
#include "utility/layout.h"
#include "utility/records.h"

#include <initializer_list>
#include <system_error>

namespace utility
{
    namespace fs = std::filesystem;

    namespace
    {
        constexpr const char* busy_sentence = "Close Norla and try uninstalling again.";

        // A missing entry is fine; a file or empty folder goes. The checked, normalised path is the one
        // removed, so no user's link on the way can redirect the removal somewhere else.
        void remove_one(const fs::path& path)
        {
            const fs::path checked = checked_path(path);
            std::error_code error;
            fs::remove(checked, error);
            ensure(!error, busy_sentence);
        }

        void remove_each(std::initializer_list<fs::path> paths)
        {
            for (const fs::path& path : paths)
                remove_one(path);
        }

        // Everything the setup keeps for the user. Links inside are removed, never followed.
        void erase_setup_folder()
        {
            const fs::path checked = checked_path(data_home() / "Norla");
            std::error_code error;
            fs::remove_all(checked, error);
            ensure(!error, busy_sentence);
        }
    }

    void uninstall(bool erase_data, const progress_fn& progress)
    {
        const fs::path folder = read_saved_location();
        check_uninstall_folder(folder);

        progress(removing_app_status, -1);
        remove_each({folder / "norla", folder / "norlasetup", folder / "THIRD_PARTY_NOTICES.txt"});
        // Only an empty folder goes; files the user put there keep it.
        std::error_code kept;
        fs::remove(checked_path(folder), kept);

        progress(removing_shortcuts_status, -1);
        remove_each({app_menu_entry_path(), desktop_shortcut_path(), app_menu_icon_path()});
        refresh_desktop_database();

        if (erase_data)
        {
            progress(deleting_data_status, -1);
            erase_setup_folder();
        }

        // Last, so that any earlier failure leaves the record for another run.
        const fs::path record = checked_path(install_record_path());
        std::error_code error;
        fs::remove(record, error);
        ensure(!error, "Could not remove Norla's installation record.");
    }
}
