// A test CA, a server certificate whose distribution point is a loopback CRL server, and a scratch
// home for the cache files. Each test gets its own URLs, so the process-wide memory cache carries
// nothing from one test to the next.
#pragma once

#include "api/http/revocation.h"

#include "dns/crl_maker.h"
#include "dns/plain_http_server.h"
#include "support/scratch_home.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace dns_tests
{
    class revocation_fixture : public ::testing::Test
    {
    protected:
        // What the CRL server answers for a path; 404 for paths never served.
        void serve(const std::string& path, http_reply answer)
        {
            std::lock_guard lock(mutex_);
            answers_[path] = std::move(answer);
        }

        void serve_crl(const std::string& path, const crl_options& options, const authority& signer)
        {
            serve(path, reply(200, der(make_crl(signer, options).get())));
        }

        std::size_t downloads_of(const std::string& path) const
        {
            std::size_t count = 0;
            for (const std::string& head : crl_server_.requests())
                count += head.rfind("GET " + path + " ", 0) == 0;
            return count;
        }

        // A path no other test uses, so the memory cache starts empty for it.
        std::string unique_path(const std::string& what) const
        {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            return "/" + std::string(info->test_suite_name()) + "-" + info->name() + "-" + what + ".crl";
        }

        std::string url(const std::string& path) const { return crl_server_.url(path); }

        cert_ptr server_certificate(const std::vector<std::string>& uris, long serial = server_serial) const
        {
            return make_server_certificate(ca, "service.test", serial, uris, server_key.get());
        }

        int check(const cert_ptr& server, std::string& detail, int stop_descriptor = -1) const
        {
            chain verified({server, ca.certificate});
            return api::check_crl(verified.get(), detail, stop_descriptor);
        }

        static constexpr long server_serial = 4242;
        testing_support::scratch_home home;
        authority ca = make_authority("Norla Test CA");
        authority stranger = make_authority("Norla Test CA");  // same name, other key
        key_ptr server_key = make_key();

    private:
        mutable std::mutex mutex_;
        std::map<std::string, http_reply> answers_;  // guarded by mutex_
        plain_http_server crl_server_{[this](const std::string& target) {
            std::lock_guard lock(mutex_);
            const auto found = answers_.find(target);
            return found == answers_.end() ? reply(404, "") : found->second;
        }};
    };
}
