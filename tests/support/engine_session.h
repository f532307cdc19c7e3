// The engine tests' and the engine benchmark's session: a transport whose engine parts, private to
// the program, are open here for a test to drive and read (one request without the API layer, the
// download fields, the shortened deadlines, the I/O context, the pool, the TLS context and what the
// last request left). It is the one door to them: a friend of api::c_http and utility::transport.
#pragma once

#include "api/http/http.h"

namespace api
{
    struct engine_session : utility::transport
    {
        using transport::transport;

        using c_http::resolve_fallback;
        using c_http::send;
        using c_http::send_with_fallbacks;
        using c_http::stopped;

        using c_http::download_file;
        using c_http::download_path;
        using c_http::expected_size;
        using c_http::on_bytes;

        using c_http::download_deadline_s;
        using c_http::request_deadline_s;
        using transport::deadline;

        using c_http::io;
        using c_http::pool;
        using c_http::tls_context;
        using c_http::wakeup;

        using c_http::error_text;
        using c_http::handshake_failed;
        using c_http::location;
        using c_http::secured;
        using c_http::status;
        using c_http::tls_detail;
        using c_http::verify_result;
    };
}
