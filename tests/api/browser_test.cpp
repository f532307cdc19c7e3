// The browser opener: a stand-in xdg-open on PATH records what it was given and answers with the exit
// status the case asks for.
#include "utility/browser.h"

#include "config/build_settings.h"
#include "api/failure_text.h"
#include "support/scratch_home.h"
#include "utility/failure.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace
{
    namespace fs = std::filesystem;
    using testing_support::failure_text;
    using testing_support::scratch_home;

    // While a test runs, PATH names only the scratch folder, so the machine's own xdg-open is out
    // of reach and a test that writes no script has none at all. TearDown puts PATH back even
    // after a failed check.
    class browser : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            bin_ = home_.root() / "bin";
            fs::create_directories(bin_);
            // Copied before setenv, which may invalidate the pointer.
            if (const char* path = std::getenv("PATH"))
                saved_path_ = path;
            setenv("PATH", bin_.c_str(), 1);
        }
        void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

        // An xdg-open that writes its argument count and each argument on a line, then runs `tail`.
        void fake_xdg_open(const std::string& tail)
        {
            // The script uses only shell built-ins, since other programs are not on PATH. The
            // redirection overwrites the record, so it holds the latest call only.
            scratch_home::write(bin_ / "xdg-open", "#!/bin/sh\n"
                                                   "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '" +
                                                       record().string() + "'\n" + tail + "\n");
            chmod((bin_ / "xdg-open").c_str(), 0755);
        }
        fs::path record() const { return home_.root() / "record"; }
        std::string recorded() const { return scratch_home::read(record()); }

        scratch_home home_;
        fs::path bin_;
        std::string saved_path_;
    };

    // 5 + 38 = 43 characters, with an upper-case and a lower-case letter, a digit, '_' and '-'
    // among them.
    const std::string session_id = "Ab0_-" + std::string(38, 'z');
}

TEST_F(browser, approval_page_is_built_from_the_service_address_and_the_id)
{
    EXPECT_EQ(utility::approval_page_address(session_id),
              std::string(config::build::service_web_address) + "/account?launcher=" + session_id);
    // In order: 42 characters, 44, then 43 with '&' and with a space, where only the character can
    // be at fault, and an empty id.
    for (const std::string& id : {session_id.substr(1), session_id + "z", session_id.substr(1) + "&",
                                  session_id.substr(1) + " ", std::string()})
        EXPECT_EQ(failure_text([&] { utility::approval_page_address(id); }), "Invalid installer approval.") << id;
}

TEST_F(browser, address_reaches_xdg_open_as_one_untouched_argument)
{
    fake_xdg_open("exit 0");
    const fs::path planted = home_.root() / "planted";
    // A shell would split this at the spaces, '&', ';' and '|' and expand the `$(...)`. The record
    // must show one argument with the text unchanged.
    const std::string address = "https://localhost/x?a=1&b=$(touch " + planted.string() + ");c='d' e|f";
    EXPECT_TRUE(utility::open_in_browser(address));
    EXPECT_EQ(recorded(), "1\n" + address + "\n");
    EXPECT_FALSE(fs::exists(planted)) << "the address went through a shell";
}

TEST_F(browser, failures_are_reported_as_false)
{
    fake_xdg_open("exit 3");
    EXPECT_FALSE(utility::open_in_browser("https://localhost/account"));
    // The record proves that the script ran, so the false above came from its exit status and not
    // from a failed start.
    EXPECT_EQ(recorded(), "1\nhttps://localhost/account\n");

    fs::remove(bin_ / "xdg-open");
    EXPECT_FALSE(utility::open_in_browser("https://localhost/account")) << "no xdg-open on PATH";
}

TEST_F(browser, only_https_addresses_are_handed_on)
{
    // The script would report success, so a false result without a record means that the address
    // was refused before anything was started.
    fake_xdg_open("exit 0");
    for (const char* address : {"--help", "file:///etc/passwd", "http://localhost/", "", "https://localhost/\nx"})
    {
        EXPECT_FALSE(utility::open_in_browser(address)) << address;
        EXPECT_FALSE(fs::exists(record())) << address;
    }
}

// `exec` puts sleep in the shell's place, so the started process itself is what stays. Sleep needs
// its full path because PATH names only the scratch folder.
TEST_F(browser, an_xdg_open_that_stays_counts_as_opened)
{
    // Like xdg-open starting the browser itself and waiting for it to close.
    fake_xdg_open("exec /bin/sleep 4 </dev/null >/dev/null 2>&1");
    EXPECT_TRUE(utility::open_in_browser("https://localhost/account"));
}
