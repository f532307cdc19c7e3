// The workers' calls bound to the workflow.
// TEMPORARY for install and fetch_latest_version until the install driver and the version query
// land: those two fail with a plain sentence. The uninstaller and the launcher start are the real ones.
#include "draw/workers.h"

#include "utility/failure.h"
#include "utility/launch.h"
#include "utility/uninstall.h"

namespace draw
{
    job_calls real_job_calls()
    {
        job_calls calls;
        calls.install = [](std::atomic<bool>&, bool, const std::filesystem::path&,
                           const progress_callback&) -> installed {
            throw utility::failure("Setup can't install yet.");
        };
        calls.uninstall = [](bool erase_data, const progress_callback& progress) {
            utility::uninstall(erase_data, progress);
        };
        calls.fetch_latest_version = [](std::atomic<bool>&) -> std::wstring {
            throw utility::failure("Setup can't ask for the latest version yet.");
        };
        calls.launch = [](const std::filesystem::path& launcher) { return utility::launch_launcher(launcher); };
        return calls;
    }
}
