// The workers' calls bound to the workflow.
// TEMPORARY until the install driver, the version query, the uninstaller and the launcher start land:
// each call fails with a plain sentence. Replaced by the real binding in the same file.
#include "draw/workers.h"

#include "utility/failure.h"

namespace draw
{
    job_calls real_job_calls()
    {
        job_calls calls;
        calls.install = [](std::atomic<bool>&, bool, const std::filesystem::path&,
                           const progress_callback&) -> installed {
            throw utility::failure("Setup can't install yet.");
        };
        calls.uninstall = [](bool, const progress_callback&) { throw utility::failure("Setup can't uninstall yet."); };
        calls.fetch_latest_version = [](std::atomic<bool>&) -> std::wstring {
            throw utility::failure("Setup can't ask for the latest version yet.");
        };
        calls.launch = [](const std::filesystem::path&) { return false; };
        return calls;
    }
}
