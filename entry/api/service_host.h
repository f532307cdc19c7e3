// The service host in the wide form that requests name their host by.
#pragma once

#include "config/build_settings.h"

#include <string>
#include <string_view>

namespace api
{
    // The host name is ASCII, so each byte is its own character.
    inline std::wstring service_host_wide()
    {
        const std::string_view host = config::build::service_host;
        return {host.begin(), host.end()};
    }
}
