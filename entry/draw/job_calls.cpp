// The workers' calls bound to the workflow: the install driver, the uninstaller, the version query
// and the launcher start.
#include "draw/job_calls.h"

#include "api/install.h"
#include "api/release.h"
#include "utility/launch.h"
#include "utility/uninstall.h"

namespace draw
{
    job_calls real_job_calls()
    {
        job_calls calls;
        calls.install = [](std::atomic<bool>& cancel, bool shortcut, const std::filesystem::path& folder,
                           const utility::progress_fn& progress) {
            return api::install(cancel, shortcut, folder, progress);
        };
        calls.uninstall = [](bool erase_data, const utility::progress_fn& progress) {
            utility::uninstall(erase_data, progress);
        };
        calls.fetch_latest_version = [](std::atomic<bool>& cancel) { return api::fetch_latest_version(cancel); };
        calls.launch = [](const std::filesystem::path& launcher) { return utility::launch_launcher(launcher); };
        return calls;
    }
}
