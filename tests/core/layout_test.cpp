/*
 * Checks how the data, launcher, menu and shortcut paths are worked out from XDG_DATA_HOME and
 * HOME, and what happens when neither names an absolute folder. The tests that change this
 * process's environment hold a scratch_home, which puts the variables back. The case with no home
 * at all runs in a child process, because it also changes its user id. The last test compares the
 * program's own path with what the kernel reports in /proc.
 */
#include "utility/failure.h"
#include "utility/layout.h"

#include "child_process.h"
#include "support/scratch_home.h"

#include <gtest/gtest.h>

#include <optional>
#include <pwd.h>

namespace
{
    using path = std::filesystem::path;

    // An empty optional removes the variable, while an empty string leaves it set to nothing. The
    // table has rows for both, since an emptied HOME must behave like a missing one.
    void set_env(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    // Asks the password database and not HOME, so the fallback rows have an expected value that
    // the environment cannot influence. No entry or no folder gives an empty path.
    path account_home()
    {
        const passwd* entry = getpwuid(getuid());
        return entry && entry->pw_dir ? entry->pw_dir : "";
    }
}

// Every path follows the environment of the moment; HOME that is missing or not absolute falls back
// to the account's home, never to /tmp or the current folder.
TEST(layout, paths_follow_the_environment)
{
    testing_support::scratch_home scratch;  // restores HOME and XDG_DATA_HOME afterwards
    const path account = account_home();
    // With an empty account the fallback rows would expect the relative path .local/share.
    ASSERT_FALSE(account.empty());
    struct row
    {
        const char* what;
        std::optional<std::string> xdg, home;
        path data, shortcut_home;
    };
    // As an example, "rel/d" with HOME /home/u is passed over, so data is /home/u/.local/share and
    // the launcher folder ends in .local/share/Norla/launcher. The trailing slash row counts
    // because path comparison tells /srv/d/ from /srv/d.
    const row rows[] = {
        {"absolute XDG_DATA_HOME", "/srv/d", "/home/u", "/srv/d", "/home/u"},
        {"trailing slash kept", "/srv/d/", "/home/u", "/srv/d/", "/home/u"},
        {"relative XDG_DATA_HOME ignored", "rel/d", "/home/u", "/home/u/.local/share", "/home/u"},
        {"empty XDG_DATA_HOME ignored", "", "/home/u", "/home/u/.local/share", "/home/u"},
        {"no XDG_DATA_HOME", std::nullopt, "/home/u", "/home/u/.local/share", "/home/u"},
        {"shortcut never follows XDG", "/x", "/home/u", "/x", "/home/u"},
        {"no HOME uses the account", std::nullopt, std::nullopt, account / ".local/share", "/nonexistent"},
        {"empty HOME uses the account", std::nullopt, "", account / ".local/share", "/nonexistent"},
        {"relative HOME uses the account", std::nullopt, "rel/home", account / ".local/share", "/nonexistent"},
        {"XDG wins without HOME", "/srv/d", std::nullopt, "/srv/d", "/nonexistent"},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.what);
        // Both variables are set or removed for every row, so nothing carries over from the row
        // before.
        set_env("XDG_DATA_HOME", r.xdg);
        set_env("HOME", r.home);
        EXPECT_EQ(utility::data_home(), r.data);
        EXPECT_EQ(utility::launcher_folder(), r.data / "Norla" / "launcher");
        EXPECT_EQ(utility::install_record_path(), r.data / "Norla" / "install.json");
        EXPECT_EQ(utility::app_menu_entry_path(), r.data / "applications" / "lol.farwhist.launcher.desktop");
        EXPECT_EQ(utility::app_menu_icon_path(),
                  r.data / "icons" / "hicolor" / "256x256" / "apps" / "lol.farwhist.launcher.png");
        EXPECT_EQ(utility::desktop_shortcut_path(), r.shortcut_home / "Desktop" / "lol.farwhist.launcher.desktop");
    }
}

TEST(layout, trailing_slash_gives_the_same_install_folder)
{
    testing_support::scratch_home scratch;
    setenv("XDG_DATA_HOME", "/srv/d/", 1);
    // Compared as text, because two paths that differ only in a doubled slash compare equal and
    // /srv/d//Norla/launcher would pass.
    EXPECT_EQ(utility::launcher_folder().string(), "/srv/d/Norla/launcher");
}

TEST(layout, each_call_reads_the_environment_afresh)
{
    testing_support::scratch_home scratch;
    // Must be absent here, as an absolute XDG_DATA_HOME wins over HOME and would hide the change.
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/first", 1);
    EXPECT_EQ(utility::data_home(), "/home/first/.local/share");
    setenv("HOME", "/home/second", 1);
    EXPECT_EQ(utility::data_home(), "/home/second/.local/share");
    EXPECT_EQ(utility::desktop_shortcut_path(), "/home/second/Desktop/lol.farwhist.launcher.desktop");
}

// An account without a password entry and without an absolute HOME has no safe data folder.
TEST(layout, no_home_anywhere_is_refused_with_a_sentence)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to take a user id that has no password entry";
    // The changed user id and environment end with the child. It reports back as text: empty for
    // success, otherwise what went wrong.
    const std::string outcome = testing_support::run_in_child([]() -> std::string {
        constexpr uid_t unlisted = 4000123;  // no entry in the password database
        if (getpwuid(unlisted))
            return "uid " + std::to_string(unlisted) + " unexpectedly has an entry";
        if (!testing_support::become_user(unlisted))
            return "could not drop to the unlisted user";
        unsetenv("XDG_DATA_HOME");
        setenv("HOME", "relative", 1);
        try
        {
            utility::data_home();
            return "data_home returned without a home";
        }
        catch (const utility::failure& error)
        {
            const std::string expected =
                "Setup could not find your home folder. Set HOME to your home folder and try again.";
            if (error.what() != expected)
                return std::string("wrong sentence: ") + error.what();
        }
        // An absolute XDG_DATA_HOME needs no home at all.
        setenv("XDG_DATA_HOME", "/srv/d", 1);
        // HOME is still relative and the user still unlisted, so only the new variable can have
        // supplied this answer.
        if (utility::data_home() != "/srv/d")
            return "XDG_DATA_HOME was not used";
        return "";
    });
    EXPECT_EQ(outcome, "");
}

TEST(layout, own_executable_is_this_program)
{
    const path self = utility::own_executable();
    EXPECT_TRUE(self.is_absolute());
    EXPECT_EQ(self, std::filesystem::read_symlink("/proc/self/exe"));
    // Ties the test to the name of its binary; renaming the test program means changing this too.
    EXPECT_EQ(self.filename(), "core_layout_test");
}
