/*
 * Asks the service for the launcher release and returns its version as wide text, validated first.
 */
#include "api/release.h"

#include "api/http/http.h"
#include "utility/text.h"

#include <nlohmann/json.hpp>

namespace api
{
    std::wstring fetch_latest_version(std::atomic<bool>& cancel)
    {
        utility::transport session(cancel);
        const nlohmann::json reply = session.request_json(L"/api/client/launcher", nullptr);
        const auto release = reply.find("release");
        // No release on offer is an empty result, not an exception.
        if (release == reply.end() || release->is_null())
            return {};
        validate_release(*release);
        return utility::to_wide(release->at("version").get<std::string>());
    }
}
