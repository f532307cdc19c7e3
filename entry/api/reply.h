// Reading members of the service's JSON replies.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace api
{
    // A missing member reads as the empty string; a member of another JSON type throws the JSON
    // library's type error, whose text the user then sees.
    std::string string_member(const nlohmann::json& object, const char* name);

    // Overwrites every string held in the value with zeros, for replies that carried secrets.
    void wipe_json(nlohmann::json& value) noexcept;
}
