// The sign-in saver and the folder chooser on a machine without libsecret and GIO, as
// without_libraries.sh makes it: each takes the way it takes without a keyring or a portal.
#include "api/http/sign_in.h"
#include "draw/platform/folder_chooser.h"
#include "draw/platform/gio_library.h"
#include "utility/secret_library.h"

#include "support/log_capture.h"
#include "support/scratch_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>

namespace fs = std::filesystem;
using draw::platform::folder_answer;

namespace
{
    // The tests below mean something only where both loads fail. An empty failure text is what a
    // complete table gives, so on a machine that has either library this test fails and says so.
    TEST(missing_libraries, the_libraries_are_covered_here)
    {
        EXPECT_NE(utility::secret_library().failure, "");
        EXPECT_NE(draw::platform::gio_library().failure, "");
    }

    TEST(missing_libraries, without_libsecret_the_user_stays_signed_out_with_the_keyring_warning)
    {
        testing_support::scratch_home home;
        testing_support::log_capture log;
        std::string text = R"({"name":"Steve_1","token":"norla1_AbCdEf","uuid":"0123456789abcdef"})";
        bool saved = true;
        // saved starts out true, so the false expected below has to come from the call and not
        // from the initial value.
        EXPECT_NO_THROW(saved = utility::save_sign_in_text(text));
        EXPECT_FALSE(saved);
        EXPECT_TRUE(text.empty());
        EXPECT_FALSE(fs::exists(home.norla() / "sessions.dat"));
        const std::vector<std::string> lines = log.lines();
        // An ASSERT, because lines[0] is read next and an empty log would have no such element.
        ASSERT_EQ(lines.size(), 1u) << log.text();
        // regex_match has to cover the whole line, so the closing newline is part of the pattern.
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(.*\[ warning \] The system keyring \(Secret Service\) )"
                                                          R"(is unavailable: .*libsecret-1\.so\.0.*\n)")))
            << lines[0];
    }

    TEST(missing_libraries, without_gio_the_chooser_asks_zenity)
    {
        testing_support::scratch_home home;
        const fs::path zenity = home.root() / "zenity";
        // The unnamed stream closes at the end of this statement, so the script is fully written
        // and no longer open for writing when it is run. It needs nothing from PATH: the shell has
        // an absolute path and echo is built in.
        std::ofstream(zenity) << "#!/bin/sh\necho /home/ada/Games\n";
        fs::permissions(zenity, fs::perms::owner_all);
        // Copied into a string, because setenv may invalidate the pointer that getenv returned.
        const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        // PATH now holds the scratch folder alone, so a search for zenity finds the script above
        // and not an installed program.
        setenv("PATH", home.root().c_str(), 1);

        std::promise<std::pair<folder_answer, std::string>> answer;
        ASSERT_TRUE(draw::platform::open_folder_chooser("/tmp", "", [&](folder_answer got, const std::string& path) {
            answer.set_value({got, path});
        }));
        // Taking the future after the chooser was opened loses nothing: the promise keeps an
        // answer that was set earlier.
        std::future<std::pair<folder_answer, std::string>> result = answer.get_future();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        draw::platform::close_folder_chooser();
        setenv("PATH", saved_path.c_str(), 1);
        // The script's echo ends its output with a newline, which must not be part of the path.
        EXPECT_EQ(result.get(), std::make_pair(folder_answer::chosen, std::string("/home/ada/Games")));
    }
}
