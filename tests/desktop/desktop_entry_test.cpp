/*
 * Checks the writer of .desktop files from three sides: the two encoders against fixed texts, a
 * whole entry byte for byte, and entries read back through GLib and desktop-file-validate.
 * read_entry undoes the key-file escaping and split_exec then undoes the shell quoting and the
 * doubled percent signs, so together they must return the path that went in. The other tests cover
 * refusals: a line break in a path, and folders the user can't write, where an earlier entry has
 * to survive. The permission tests act as the user nobody in a child process and are skipped
 * without root.
 */
#include "utility/desktop_entry.h"

#include "desktop_test_support.h"
#include "support/scratch_home.h"
#include "utility/layout.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace fs = std::filesystem;
using namespace desktop_testing;
using testing_support::scratch_home;

namespace
{
    // Both encoders and write_desktop_entry must fail with this same sentence, whichever path
    // holds the break.
    constexpr char line_break_sentence[] = "The installation path can't contain line breaks.";

    // What a desktop does with the Exec value read from the file: split it like a shell, then turn
    // each %% back into %.
    std::vector<std::string> split_exec(const std::string& value)
    {
        // GLib sets argv only on success and error only on failure, so each way out has one thing
        // to free.
        gchar** argv = nullptr;
        GError* error = nullptr;
        if (!g_shell_parse_argv(value.c_str(), nullptr, &argv, &error))
        {
            // Copied first, because the message belongs to the GError and is freed with it.
            std::string message = error->message;
            g_error_free(error);
            throw std::runtime_error("Exec does not split: " + message);
        }
        std::vector<std::string> words;
        for (gchar** word = argv; *word; ++word)
        {
            std::string text;
            // Keeps one % of each pair and steps over the second: 100%%/norla gives 100%/norla,
            // and %%%% gives %%. A lone % stays as it is. Looking at c[1] is within bounds even on
            // the last character, where it is the closing zero byte.
            for (const char* c = *word; *c; ++c)
            {
                text += *c;
                if (c[0] == '%' && c[1] == '%')
                    ++c;
            }
            words.push_back(text);
        }
        g_strfreev(argv);
        return words;
    }

    // read_entry fills these by position, so their order must match the order of its get calls.
    struct key_file_values
    {
        std::string exec, path, icon, type, name;
    };

    // Reads the entry back with GLib's key-file parser, as the desktop does.
    key_file_values read_entry(const fs::path& entry)
    {
        std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), &g_key_file_free);
        GError* error = nullptr;
        if (!g_key_file_load_from_file(file.get(), entry.c_str(), G_KEY_FILE_NONE, &error))
        {
            std::string message = error->message;
            g_error_free(error);
            throw std::runtime_error("key file does not load: " + message);
        }
        const auto get = [&](const char* key) {
            // A key that is absent gives null, which can't go into a std::string; the marker makes
            // the comparison fail with a readable value instead. g_free accepts null.
            gchar* value = g_key_file_get_string(file.get(), "Desktop Entry", key, nullptr);
            std::string text = value ? value : "<missing>";
            g_free(value);
            return text;
        };
        return {get("Exec"), get("Path"), get("Icon"), get("Type"), get("Name")};
    }

    // desktop-file-validate's verdict and its complaints (it prints nothing for a clean file).
    std::pair<int, std::string> validate(const fs::path& entry)
    {
        // The path stands in single quotes for the shell, so it must hold no single quote itself.
        // The odd folder names of the read-back test go into the launcher path, not into this one.
        const std::string command = "desktop-file-validate '" + entry.native() + "' 2>&1";
        std::FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            throw std::runtime_error("popen failed");
        std::string output;
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        // This is a wait status, not an exit code: 0 still means success, but a tool the shell
        // can't find (exit code 127) shows as 127 * 256 = 32512.
        return {pclose(pipe), output};
    }
}

TEST(desktop_entry, value_escaping_and_exec_quoting)
{
    // An Exec value is encoded twice, a Path value once. For a backslash the shell quoting makes
    // two and the key-file escaping doubles them to four, while Path has just two. For a double
    // quote the quoting adds one backslash, which the escaping doubles. A percent sign is doubled
    // in Exec alone.
    static const struct
    {
        const char* path;
        const char* escaped;  // the Path-style value
        const char* exec;     // the Exec value
    } cases[] = {
        {"/home/u/a b/norla", "/home/u/a b/norla", "\"/home/u/a b/norla\""},
        {"/home/u/a\\b/norla", "/home/u/a\\\\b/norla", "\"/home/u/a\\\\\\\\b/norla\""},
        {"/home/u/a\"b/norla", "/home/u/a\"b/norla", "\"/home/u/a\\\\\"b/norla\""},
        {"/home/u/a`b/norla", "/home/u/a`b/norla", "\"/home/u/a\\\\`b/norla\""},
        {"/home/u/a$b/norla", "/home/u/a$b/norla", "\"/home/u/a\\\\$b/norla\""},
        {"/home/u/100%/norla", "/home/u/100%/norla", "\"/home/u/100%%/norla\""},
        {"/home/u/%f/norla", "/home/u/%f/norla", "\"/home/u/%%f/norla\""},
        {"/home/\xC3\xBC/;#=/norla", "/home/\xC3\xBC/;#=/norla", "\"/home/\xC3\xBC/;#=/norla\""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].path);
        EXPECT_EQ(utility::escape_desktop_value(cases[i].path), cases[i].escaped);
        EXPECT_EQ(utility::quote_exec(cases[i].path), cases[i].exec);
    }
}

TEST(desktop_entry, line_breaks_are_refused_by_both_encoders)
{
    // The break comes in the middle, at the end and as the whole path, so a check that looks only
    // between other characters would miss one.
    for (const char* path : {"/home/u/a\nb/norla", "/home/u/a\rb/norla", "/home/u/norla\n", "\r"})
    {
        // PrintToString shows the break as an escape, which keeps the trace on one line.
        SCOPED_TRACE(testing::PrintToString(std::string(path)));
        EXPECT_EQ(sentence_of([&] { utility::escape_desktop_value(path); }), line_break_sentence);
        EXPECT_EQ(sentence_of([&] { utility::quote_exec(path); }), line_break_sentence);
    }
}

TEST(desktop_entry, writes_exactly_the_ten_lines_with_mode_0755)
{
    scratch_home home;
    const fs::path launcher = home.root() / "apps" / "norla";
    const fs::path entry = utility::app_menu_entry_path();
    utility::write_desktop_entry(launcher, entry);

    // The paths go in as they are, so this text is right only while the scratch root holds none of
    // the characters the encoders change. Exec is quoted even for a plain path.
    const std::string expected = "[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Name=Norla Launcher\n"
                                 "Comment=The Minecraft launcher built for speed and privacy.\n"
                                 "Exec=\"" + launcher.native() + "\"\n"
                                 "Path=" + (home.root() / "apps").native() + "\n"
                                 "Icon=" + utility::app_menu_icon_path().native() + "\n"
                                 "Terminal=false\n"
                                 "Categories=Game;\n"
                                 "StartupWMClass=lol.farwhist.launcher\n";
    EXPECT_EQ(scratch_home::read(entry), expected);
    EXPECT_EQ(mode_of(entry), 0755u);
    // Nothing but the entry may be in the folder: a temporary file left by the writer would show
    // here.
    EXPECT_EQ(tree_of(entry.parent_path()), std::set<std::string>{entry.filename().native()});
}

// The desktop must read back exactly the paths that were written, whatever they hold.
TEST(desktop_entry, desktop_reads_back_the_paths_it_was_given)
{
    // The last name is two literals because b and e are hex digits and would otherwise be read as
    // part of the \xBC escape.
    static const char* const folders[] = {
        "plain", "with space", "back\\slash", "double\"quote", "back`tick", "dollar$HOME",
        "percent%f%%", "all of \\ \" ` $ % at once", "semi;colon#hash=equals", "\xC3\xBC" "ber",
    };
    for (const char* name : folders)
    {
        SCOPED_TRACE(name);
        scratch_home home;
        const fs::path launcher = home.root() / name / "norla";
        const fs::path entry = home.root() / "Desktop" / "lol.farwhist.launcher.desktop";
        utility::write_desktop_entry(launcher, entry);

        const key_file_values values = read_entry(entry);
        // The list must have one word: a space outside the quotes would give two. GLib splits
        // without expanding variables, so dollar$HOME comes back as text.
        EXPECT_EQ(split_exec(values.exec), std::vector<std::string>{launcher.native()});
        EXPECT_EQ(values.path, launcher.parent_path().native());
        EXPECT_EQ(values.icon, utility::app_menu_icon_path().native());
        EXPECT_EQ(values.type, "Application");
        EXPECT_EQ(values.name, "Norla Launcher");

        const auto [status, complaints] = validate(entry);
        EXPECT_EQ(status, 0) << complaints;
        EXPECT_EQ(complaints.find("error"), std::string::npos) << complaints;
    }
}

TEST(desktop_entry, a_line_break_in_any_path_fails_before_anything_is_written)
{
    // The first two cases bring the break into the Icon value through the data folder, the last
    // two into Exec and Path through the launcher's folder.
    static const struct
    {
        const char* launcher_folder;  // below the scratch root
        const char* data_folder;      // XDG_DATA_HOME below the scratch root, where the icon path lives
    } cases[] = {
        {"apps", "da\nta"},
        {"apps", "da\rta"},
        {"ap\nps", "data"},
        {"ap\rps", "data"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE("case " + std::to_string(i));
        scratch_home home;
        // The entry lies outside the data folder, so its own path has no break and the refusal can
        // come only from a value meant for its text.
        const fs::path entry_folder = home.root() / "applications";
        const fs::path entry = entry_folder / "lol.farwhist.launcher.desktop";
        write_file(entry, "earlier entry\n", fs::perms(0755));
        setenv("XDG_DATA_HOME", (home.root() / cases[i].data_folder).c_str(), 1);

        EXPECT_EQ(sentence_of([&] {
                      utility::write_desktop_entry(home.root() / cases[i].launcher_folder / "norla", entry);
                  }),
                  line_break_sentence);
        EXPECT_EQ(scratch_home::read(entry), "earlier entry\n");
        EXPECT_EQ(tree_of(entry_folder), std::set<std::string>{entry.filename().native()});
    }

    // The launcher's own name is checked too, not only its folders.
    scratch_home home;
    // Path holds just the parent folder, which is clean here, so the break reaches the entry
    // through Exec alone.
    const fs::path entry = home.root() / "lol.farwhist.launcher.desktop";
    EXPECT_EQ(sentence_of([&] { utility::write_desktop_entry(home.root() / "nor\nla", entry); }),
              line_break_sentence);
    EXPECT_FALSE(fs::exists(entry));
}

TEST(desktop_entry, an_entry_that_cannot_be_written_keeps_the_earlier_one)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root; CI runs the suite as root";
    scratch_home home;
    const fs::path entry = utility::app_menu_entry_path();
    write_file(entry, "earlier entry\n", fs::perms(0755));
    give_to_nobody(home.root());
    // The entry itself stays writable to its owner, so overwriting it in place would still
    // succeed. The expected failure needs a writer that first makes a new file in the folder.
    fs::permissions(entry.parent_path(), fs::perms(0555));
    EXPECT_EQ(sentence_as_nobody([&] { utility::write_desktop_entry(home.root() / "apps" / "norla", entry); }),
              "Could not create the app menu entry.");
    EXPECT_EQ(scratch_home::read(entry), "earlier entry\n");
    EXPECT_EQ(tree_of(entry.parent_path()), std::set<std::string>{entry.filename().native()});
}

// A desktop folder the user cannot write used to fail only after the launcher and the tool were in
// place, with no record naming them; the check lets the driver refuse that before it starts.
TEST(desktop_entry, folders_this_user_cannot_write_are_refused_with_the_app_menu_sentence)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root; CI runs the suite as root";
    constexpr char entry_error[] = "Could not create the app menu entry.";
    // A folder that doesn't exist yet is judged by the nearest one that does: with data/icons
    // read-only and nothing below it, the icon's folders could not be made, so the check refuses.
    // An empty sentence means that nothing was thrown.
    static const struct
    {
        const char* what;
        std::vector<const char*> made;  // folders below the scratch root
        const char* locked;             // made read-only (0555), or null
        // The Desktop counts only when a shortcut is wanted: the same locked folder is refused
        // with true and accepted with false.
        bool shortcut;
        const char* sentence;
    } cases[] = {
        {"all writable", {"data/applications", "data/icons/hicolor/256x256/apps", "home/Desktop"}, nullptr, true, ""},
        {"none made yet", {"data", "home"}, nullptr, true, ""},
        {"the app menu's folder", {"data/applications"}, "data/applications", false, entry_error},
        {"the icon's folder", {"data/icons/hicolor/256x256/apps"}, "data/icons/hicolor/256x256/apps", false, entry_error},
        {"the folder the icon's folders would go in", {"data/icons"}, "data/icons", false, entry_error},
        {"the Desktop, with the shortcut", {"home/Desktop"}, "home/Desktop", true, entry_error},
        {"the Desktop, without the shortcut", {"home/Desktop"}, "home/Desktop", false, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        scratch_home home;
        for (const char* folder : c.made)
            fs::create_directories(home.root() / folder);
        // Root made these folders, so without this step nobody could write even to the ones meant
        // to be writable. It comes after their creation because it walks what exists.
        give_to_nobody(home.root());
        if (c.locked)
            fs::permissions(home.root() / c.locked, fs::perms(0555));
        EXPECT_EQ(sentence_as_nobody([&] { utility::check_desktop_folders(c.shortcut); }), c.sentence);
    }
}
