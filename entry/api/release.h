// The release record the service offers, and the start-up question which version it is.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <string>

namespace api
{
    // Smallest and largest release file the setup accepts, in bytes.
    inline constexpr std::uint64_t release_min_bytes = 64;
    inline constexpr std::uint64_t release_max_bytes = 67'108'864;

    // Throws utility::failure with the sentence of the first rule the record breaks.
    void validate_release(const nlohmann::json& record);

    // Asks the service once which version it offers to this client; empty when none is offered yet.
    // Every failure propagates: the caller records it as a failed query.
    std::wstring fetch_latest_version(std::atomic<bool>& cancel);
}
