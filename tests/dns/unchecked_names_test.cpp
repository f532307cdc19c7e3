// The once-per-name log line keeps at most 256 names for the process, so a program of its own
// starts with an empty set.
#include "api/http/revocation.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace
{
    TEST(note_unchecked_revocation, remembers_at_most_256_names)
    {
        testing_support::log_capture log;
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        // The name reaches the function only as the server name set on a fresh SSL object; no
        // connection is made.
        const auto note = [context](const std::string& name) {
            SSL* ssl = SSL_new(context);
            SSL_set_tlsext_host_name(ssl, name.c_str());
            api::note_unchecked_revocation(ssl, "the CRL couldn't be downloaded");
            SSL_free(ssl);
        };
        // 256 distinct names fill the set exactly, so host256 is the last to get a line.
        for (int i = 1; i <= 256; ++i)
            note("host" + std::to_string(i) + ".test");
        EXPECT_EQ(log.count("; revocation wasn't checked."), 256u);
        EXPECT_EQ(log.count("host256.test: the CRL couldn't be downloaded; revocation wasn't checked."), 1u);
        // Two different reasons for silence: host257 finds the set full, host1 is already in it.
        // Either one logging would raise the total of 256 checked below.
        note("host257.test");
        note("host1.test");
        EXPECT_EQ(log.count("host257.test"), 0u) << "the 257th name is not logged";
        EXPECT_EQ(log.count("; revocation wasn't checked."), 256u);
        std::lock_guard lock(api::unchecked_revocation_mutex);
        EXPECT_EQ(api::unchecked_revocation_hosts().size(), 256u);
        // A name turned away isn't stored either, so the set stays at its limit.
        EXPECT_FALSE(api::unchecked_revocation_hosts().contains("host257.test"));
        SSL_CTX_free(context);
    }
}
