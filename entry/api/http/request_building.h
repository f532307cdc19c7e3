// Turning `send`'s arguments into the HTTP/1.1 request message with the setup's fixed headers.
#pragma once

#include "api/http/http.h"

#include <cstdint>
#include <string_view>

namespace api
{
    inline constexpr const char user_agent[] = "NorlaSetup/0.1.0";
    inline constexpr const char platform_name[] = "linux-x64";

    // Adds the lines of an extra header block ("Name: value" lines joined by CR LF) in block order.
    // False, with nothing useful added, when a line is empty, its name before the colon is not an
    // HTTP token, or its value holds a control character other than a tab (a bare CR or LF would
    // let a value smuggle in header lines of its own).
    bool add_header_block(http_request& request, std::string_view block);

    // 53 characters: "norla_app_" and 43 of the base64url alphabet.
    bool valid_app_key(std::string_view key);

    // True when `host` is exactly the service host on 443 with TLS: the only requests that carry
    // the platform and app-key headers and may use the fallbacks.
    bool is_service_request(std::string_view host, std::uint16_t port, bool tls);

    // The whole request as it goes on the wire, in one buffer of our own that is wiped when freed, so
    // it can be written as one piece: a stream given several buffers gathers them into a stack buffer
    // of its own that nobody clears, and that copy would keep the bearer token.
    utility::wiped_bytes serialize_request(const http_request& request);

    // Request line and the Host, User-Agent and Connection fields.
    void start_request(http_request& request, const char* host, const char* target, const char* method,
                       std::uint16_t port, bool tls);
}
