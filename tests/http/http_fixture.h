// Shared pieces of the engine tests: a captured log, the process-wide flags reset between tests,
// and one request through a fresh session.
#pragma once

#include "api/http/dns_fallback.h"
#include "api/http/http.h"
#include "support/engine_session.h"
#include "support/log_capture.h"
#include "support/scratch_home.h"
#include "support/net/test_server.h"
#include "utility/logger.h"

#include <gtest/gtest.h>

#include <string>

namespace http_test
{
    namespace net = testing_support::net;

    using testing_support::log_capture;

    // Both retry flags off, as a new process has them.
    inline void reset_retry_flags()
    {
        api::use_www_name = false;
        api::dns_fallback_active = false;
    }

    // The DNS fallback's answers kept by earlier requests of the process.
    inline void forget_fallback_answers()
    {
        std::lock_guard lock(api::dns_cache_mutex);
        api::dns_cache().clear();
    }

    // Every engine test starts with both retry flags off, as a new process does.
    class network_test : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            NORLA_REQUIRE_NETNS();
            reset_retry_flags();
        }
        void TearDown() override { reset_retry_flags(); }

        std::atomic<bool> cancel{false};
    };

    struct outcome
    {
        bool ok = false;
        int status = 0;
        std::string body;
        std::string error_text;
    };

    inline outcome get(api::engine_session& session, const char* host, const char* target = "/",
                       const std::string& headers = "Accept: application/json\r\n")
    {
        outcome result;
        result.ok = session.send(host, target, "GET", "", headers, result.body, 443, true);
        result.status = session.status;
        result.error_text = session.error_text;
        return result;
    }

    using testing_support::scratch_home;

    // The pattern bytes server.py sends for a body_size body.
    inline std::string pattern_bytes(std::size_t size)
    {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i % 256);
        return bytes;
    }
}
