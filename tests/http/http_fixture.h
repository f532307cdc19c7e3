// Shared pieces of the engine tests: a captured log, the process-wide flags reset between tests,
// the trust store built from other certificates for a while, and one request through a fresh
// session.
#pragma once

#include "api/http/dns_fallback.h"
#include "api/http/http.h"
#include "api/http/trust_store.h"
#include "support/engine_session.h"
#include "support/log_capture.h"
#include "support/scratch_home.h"
#include "support/net/test_server.h"
#include "utility/logger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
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

    // Restores an environment variable when the scope ends.
    class scoped_env
    {
    public:
        scoped_env(const char* name, const char* value) : name_(name)
        {
            if (const char* old = std::getenv(name))
                saved_ = old;
            setenv(name, value, 1);
        }
        ~scoped_env()
        {
            if (saved_)
                setenv(name_, saved_->c_str(), 1);
            else
                unsetenv(name_);
        }

    private:
        const char* name_;
        std::optional<std::string> saved_;
    };

    // The process's trust store built from other system locations (and, when one is given, a PEM
    // bundle of the test's own in place of the built-in one) for one test, and rebuilt from the
    // locations before and the built-in bundle when the test ends.
    class scoped_trust_locations
    {
    public:
        scoped_trust_locations(const char* file, const char* folder, const std::optional<std::string>& bundle = {})
        {
            file_.emplace("SSL_CERT_FILE", file);
            folder_.emplace("SSL_CERT_DIR", folder);
            if (bundle)
                api::seams::rebuild_trust_store(*bundle);
            else
                api::seams::rebuild_trust_store();
        }
        ~scoped_trust_locations()
        {
            folder_.reset();
            file_.reset();
            api::seams::rebuild_trust_store();
        }

        scoped_trust_locations(const scoped_trust_locations&) = delete;
        scoped_trust_locations& operator=(const scoped_trust_locations&) = delete;

    private:
        std::optional<scoped_env> file_, folder_;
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
