// The start-up question which version the service offers, against the fake service.
#include "api/release.h"

#include "api/failure_text.h"
#include "api/fake_service.h"
#include "api/sentences.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>

namespace
{
    using nlohmann::json;
    using testing_support::failure_text;
    using testing_support::fake_service;

    // One service serves the entire suite and is reset before each test, while cancel and version
    // are members, so googletest's new fixture object per test gives them their starting values
    // again.
    class version_query : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite() { fake = new fake_service(json{{"audience", "everyone"}}); }
        static void TearDownTestSuite() { delete fake; }
        void SetUp() override { fake->reset(); }

        // The assignment happens only when the fetch returns. If it throws, the failure comes back
        // as text and version keeps what it held before.
        std::string ask()
        {
            return failure_text([&] { version = api::fetch_latest_version(cancel); });
        }

        static inline fake_service* fake = nullptr;
        std::atomic<bool> cancel{false};
        std::wstring version = L"unset";
    };
}

TEST_F(version_query, offered_release_gives_its_version)
{
    fake->configure({{"release", {{"kind", "elf"}, {"size", 4096}, {"version", "3.1.4-beta+7"}}}});
    EXPECT_EQ(ask(), "");
    EXPECT_EQ(version, L"3.1.4-beta+7");
    const json seen = fake->requests();
    // This has to be an ASSERT, because the lines below index the first request.
    ASSERT_EQ(seen.size(), 1u) << "one question, no download, no approval";
    EXPECT_EQ(seen[0]["target"], "/api/client/launcher");
    EXPECT_EQ(fake_service::header(seen[0], "Authorization"), "");
}

TEST_F(version_query, no_release_is_an_empty_version)
{
    for (const char* body : {R"({"release":null})", R"({})", R"({"channel":"beta"})"})
    {
        fake->configure({{"overrides", {{"/api/client/launcher", {{"status", 200}, {"body", body}}}}}});
        EXPECT_EQ(ask(), "") << body;
        EXPECT_EQ(version, L"") << body;
    }
    EXPECT_TRUE(fake->sessions().empty());
}

TEST_F(version_query, failures_propagate)
{
    struct failing
    {
        json config;
        std::string sentence;
    };
    const failing cases[] = {
        {{{"record_changes", {{"state", "draft"}}}}, sentence::bad_information},
        {{{"record_changes", {{"version", "v2"}}}}, sentence::bad_version},
        {{{"overrides", {{"/api/client/launcher", {{"status", 200}, {"body", R"({"release":"1.0"})"}}}}}}, sentence::no_release},
        {{{"overrides", {{"/api/client/launcher", {{"status", 429}, {"body", "{}"}}}}}}, sentence::limited},
        {{{"overrides", {{"/api/client/launcher", {{"status", 503}, {"body", "{}"}}}}}}, sentence::account},
    };
    for (const auto& c : cases)
    {
        // SetUp resets the service once per test, so a loop over several configurations has to do
        // it again for each case.
        fake->reset();
        fake->configure(c.config);
        EXPECT_EQ(ask(), c.sentence) << c.config.dump();
        // An untouched value shows that the fetch threw. Returning an empty version would mean no
        // release is offered, and a failure must not look like that.
        EXPECT_EQ(version, L"unset");
    }
}

TEST_F(version_query, canceled_query_asks_nothing)
{
    // The flag is set before the call, so the empty request list shows that it is read before
    // anything is sent.
    cancel = true;
    EXPECT_EQ(ask(), sentence::canceled);
    EXPECT_TRUE(fake->requests().empty());
}
