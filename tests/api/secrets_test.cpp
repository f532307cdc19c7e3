// After an installation through the browser approval, no copy of the download token or of the
// refresh token is left anywhere in the process's writable memory (heap, stacks, data), whether the
// installation succeeded or a reply with a member of the wrong type stopped it. A program of its own,
// so copies that other tests' requests put in memory do not count.
#include "api/install.h"

#include "api/failure_text.h"
#include "api/fake_service.h"
#include "support/memory_scan.h"
#include "support/scratch_home.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <malloc.h>
#include <string.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Every block this program gives back through operator delete is looked at first: one that still
// holds a token was freed without its wipe, whether or not the allocator reuses it before the scan.
namespace
{
    // Only the download token: the JSON library's reader frees its scratch buffers with the last
    // long string it read still in them, which in an approved reply is the refresh token.
    std::atomic<int> unwiped_frees{0};

    void note_unwiped(void* block) noexcept
    {
        const char* const token = testing_support::fake_service::download_token;
        if (memmem(block, malloc_usable_size(block), token, std::strlen(token)) != nullptr)
            ++unwiped_frees;
    }
}

void* operator new(std::size_t size)
{
    if (void* block = std::malloc(size != 0 ? size : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    if (block != nullptr)
        note_unwiped(block);
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace
{
    using nlohmann::json;
    using testing_support::fake_service;
    using namespace std::chrono_literals;

    // The fake's tokens are string literals of the test program: read-only memory the scan skips. A
    // failure names the token without its text: the test keeps its messages on the heap, where the
    // scans of the later cases would find them.
    void expect_no_secret_left(const char* when)
    {
        const struct
        {
            const char* name;
            std::string_view text;
        } secrets[] = {{"the download token", fake_service::download_token},
                       {"the refresh token", fake_service::refresh_token}};
        for (const auto& secret : secrets)
        {
            const auto hits = testing_support::find_in_writable_memory(secret.text);
            EXPECT_TRUE(hits.empty()) << when << ": " << hits.size() << " copies of " << secret.name << "\n"
                                      << testing_support::describe(hits);
        }
        EXPECT_EQ(unwiped_frees.exchange(0), 0) << when << ": blocks freed with the download token in them";
    }

    class secrets : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite() { fake = new fake_service(json{{"audience", "token"}}); }
        static void TearDownTestSuite() { delete fake; }
        void SetUp() override
        {
            fake->reset();
            hooks.flatpak_marker = home.root() / "flatpak-info";
            hooks.pacing = {1ms, 2, 100};
            hooks.open_browser = [](const std::string& address) {
                return fake->decide(address.substr(address.find('=') + 1), "approved");
            };
        }

        std::string run()
        {
            std::atomic<bool> cancel{false};
            return testing_support::failure_text([&] {
                api::install(cancel, false, home.root() / "Norla", [](const std::wstring&, int) {}, hooks);
            });
        }

        static inline fake_service* fake = nullptr;
        testing_support::scratch_home home;
        api::install_hooks hooks;
    };

    TEST_F(secrets, none_is_left_in_memory_after_an_installation_through_the_approval)
    {
        ASSERT_EQ(run(), "");
        ASSERT_TRUE(std::filesystem::exists(home.norla() / "sessions.dat")) << "the sign-in was not even saved";
        expect_no_secret_left("after the installation");
    }

    TEST_F(secrets, none_is_left_when_an_approved_reply_has_a_member_of_the_wrong_type)
    {
        const struct
        {
            const char* what;
            json changes;
        } cases[] = {
            {"status", {{"status", 7}}},
            {"uuid", {{"uuid", 5}}},
            {"code", {{"code", json::array()}}},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            fake->reset();
            fake->configure({{"approval_changes", c.changes}});
            EXPECT_NE(run(), "") << "the reply was taken as it is";
            expect_no_secret_left(c.what);
        }
    }
}
