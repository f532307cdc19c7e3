/*
 * Runs the uninstaller against complete installations in scratch homes and compares the file tree
 * before and after. installed_tree builds the installation with the setup's own writers, adds
 * files of the user and records the status texts; without() then takes the entries that should be
 * gone out of the earlier listing, so a file removed too many or too few makes the sets differ.
 * The statuses tell how far a run came: app, shortcuts, then data if it is to be erased. Failure
 * tests arrange an obstacle first, list the tree after that, and expect a sentence and an
 * installation record that is still there.
 */
#include "utility/uninstall.h"

#include "desktop_test_support.h"
#include "support/scratch_home.h"
#include "utility/app_icon.h"
#include "utility/desktop_entry.h"
#include "utility/layout.h"
#include "utility/records.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace desktop_testing;
using testing_support::scratch_home;

namespace
{
    // Expected for whatever can't be removed, be it a folder in place of a file or a read-only
    // parent folder; only the installation record has a sentence of its own.
    constexpr char busy_sentence[] = "Close Norla and try uninstalling again.";
    constexpr char link_sentence[] = "The installation path contains a link. Use a normal folder in your home directory.";

    // These three lists are the beginnings of one fixed sequence. A run that stops while removing
    // the app leaves app_only, one that stops at a shortcut leaves app_and_shortcuts.
    const std::vector<std::wstring> app_only = {utility::removing_app_status};
    const std::vector<std::wstring> app_and_shortcuts = {utility::removing_app_status,
                                                         utility::removing_shortcuts_status};
    const std::vector<std::wstring> all_three = {utility::removing_app_status, utility::removing_shortcuts_status,
                                                 utility::deleting_data_status};

    // A complete installation in a scratch home, made with the setup's own writers, plus what the
    // launcher and the user keep next to it. The stand-in update-desktop-database notes every run.
    struct installed_tree
    {
        scratch_home home;
        database_stand_in database{home.root()};
        fs::path outside = home.root() / "outside";  // what links point at; must survive every run
        fs::path folder;
        std::vector<std::wstring> statuses;

        // An empty argument means the default folder, data/Norla/launcher below the scratch root,
        // which lies inside the data that an erase deletes. Any other argument is taken relative
        // to the scratch root.
        explicit installed_tree(const fs::path& install_folder = {})
            : folder(install_folder.empty() ? utility::launcher_folder() : home.root() / install_folder)
        {
            write_file(folder / "norla", "launcher", fs::perms(0755));
            write_file(folder / "norlasetup", "maintenance tool", fs::perms(0755));
            write_file(folder / "THIRD_PARTY_NOTICES.txt", "notices");
            // The real writers are used so that the uninstaller meets the names and places the
            // setup produces; a path changed on one side only would fail these tests.
            utility::write_desktop_entry(folder / "norla", utility::app_menu_entry_path());
            utility::write_desktop_entry(folder / "norla", utility::desktop_shortcut_path());
            utility::write_app_menu_icon();
            utility::register_installation(folder, L"1.2.3");
            // The user's worlds, settings and sign-in, the logs and caches, other desktop files.
            write_file(home.norla() / "settings.json", "{}");
            write_file(home.norla() / "sessions.dat", "secret");
            write_file(home.norla() / "terms.json", "{}");
            write_file(home.norla() / "logs" / "setup-norla_output_20260101_000000.log", "log");
            write_file(home.norla() / "cache" / "crl" / "root.crl", "crl");
            // Neighbours in the shared folders: an uninstaller that cleared a whole folder instead
            // of its own file would take these along.
            write_file(home.data() / "applications" / "other.desktop", "[Desktop Entry]\n");
            write_file(home.root() / "home" / "Desktop" / "notes.txt", "mine");
            write_file(outside / "keep.txt", "outside");
        }

        // Appends to statuses without clearing them, so a tree is meant for one run. The
        // uninstaller can't tell how far along it is, and each report must carry -1 for the
        // percentage.
        void run(bool erase_data)
        {
            utility::uninstall(erase_data, [this](const std::wstring& status, int percent) {
                EXPECT_EQ(percent, -1);
                statuses.push_back(status);
            });
        }

        // Gives an empty text when the run succeeds, so one comparison covers both outcomes.
        std::string run_for_sentence(bool erase_data)
        {
            return sentence_of([&] { run(erase_data); });
        }

        std::set<std::string> tree() const { return tree_of(home.root()); }

        // A link owned by an ordinary user: links that root owns are accepted, so as root (as in CI)
        // the link is handed to nobody.
        static void user_link(const fs::path& target, const fs::path& link)
        {
            // Whatever stands at the link's place is deleted, so a caller that still needs it has
            // to move it away first, as the cases with linked folders do with fs::rename.
            fs::create_directories(link.parent_path());
            fs::remove_all(link);
            fs::create_symlink(target, link);
            // lchown changes the owner of the link itself; chown would follow it and hand over the
            // target.
            if (geteuid() == 0 && lchown(link.c_str(), nobody, nobody) != 0)
                throw std::runtime_error("lchown failed");
        }
    };

    // The tree minus the entries named (and everything below a named folder).
    std::set<std::string> without(std::set<std::string> tree, const std::vector<std::string>& gone)
    {
        // Names that are not in the tree are ignored, so a wrong name here shows only later, as a
        // difference between the sets.
        for (const std::string& name : gone)
            std::erase_if(tree, [&](const std::string& entry) {
                // The slash keeps the match to whole path elements: data/Norla takes
                // data/Norla/launcher with it, but would leave a sibling called data/Norland.
                return entry == name || entry.starts_with(name + "/");
            });
        return tree;
    }

    // What every successful run removes, relative to the scratch root (the install folder separately).
    const std::vector<std::string> shortcut_files = {
        "data/applications/lol.farwhist.launcher.desktop",
        "home/Desktop/lol.farwhist.launcher.desktop",
        "data/icons/hicolor/256x256/apps/lol.farwhist.launcher.png",
    };
}

TEST(uninstall, removes_the_app_and_shortcuts_and_keeps_or_erases_the_data_as_chosen)
{
    static const struct
    {
        // The default folder lies inside the data folder and games/norla outside it, so the erase
        // is tried both with and without the app in the folder it deletes.
        const char* install_folder;  // below the scratch root; empty: the default folder in <data>/Norla
        bool erase_data;
    } cases[] = {{"", false}, {"", true}, {"games/norla", false}, {"games/norla", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("folder '") + c.install_folder + "', erase " + (c.erase_data ? "yes" : "no"));
        installed_tree tree(c.install_folder);
        const std::string folder = fs::relative(tree.folder, tree.home.root()).native();
        // Worked out from the tree before the run. For games/norla without an erase, the shortcut
        // files, games/norla and data/Norla/install.json go; the folder games itself,
        // settings.json and the emptied icon folders stay. With an erase, all of data/Norla goes.
        std::set<std::string> expected = without(tree.tree(), shortcut_files);
        expected = without(expected, {folder, tree.database.record().filename()});
        expected = without(expected, {c.erase_data ? "data/Norla" : "data/Norla/install.json"});

        tree.run(c.erase_data);
        EXPECT_EQ(tree.statuses, c.erase_data ? all_three : app_and_shortcuts);
        EXPECT_EQ(without(tree.tree(), {tree.database.record().filename()}), expected);
        EXPECT_EQ(scratch_home::read(tree.database.record()), database_stand_in::one_run_for(tree.home.data()));
        // With the record gone, the next run proposes the default folder again.
        EXPECT_EQ(utility::read_saved_location(), utility::launcher_folder());
    }
}

// Installing there is refused now, but an installation an earlier setup made in a folder another
// user can change must still come away.
TEST(uninstall, removes_an_installation_from_a_folder_another_user_can_change)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    installed_tree tree("shared/norla");
    const fs::path shared = tree.folder.parent_path();
    // Only the parent folder changes hands; the install folder and its files keep their owner.
    ASSERT_EQ(chown(shared.c_str(), nobody, nobody), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    EXPECT_EQ(tree.run_for_sentence(false), "");
    EXPECT_FALSE(fs::exists(tree.folder));
    EXPECT_EQ(tree.statuses, app_and_shortcuts);
}

TEST(uninstall, without_a_record_or_anything_installed_it_succeeds)
{
    scratch_home home;
    database_stand_in database(home.root());
    // Listed after this file is written, so the comparison at the end shows both that the user's
    // file stays and that the run leaves nothing new behind.
    write_file(home.norla() / "settings.json", "{}");
    const std::set<std::string> before = tree_of(home.root());

    std::vector<std::wstring> statuses;
    utility::uninstall(false, [&](const std::wstring& status, int) { statuses.push_back(status); });
    // Both steps are announced and the desktop database is refreshed even though there was nothing
    // to remove. Missing files count as already removed, which lets a run that was stopped halfway
    // be repeated.
    EXPECT_EQ(statuses, app_and_shortcuts);
    EXPECT_EQ(scratch_home::read(database.record()), database_stand_in::one_run_for(home.data()));
    EXPECT_EQ(without(tree_of(home.root()), {database.record().filename()}), before);
}

TEST(uninstall, the_desktop_database_tool_may_be_missing)
{
    installed_tree tree;
    fs::remove(tree.database.tool());
    tree.run(false);
    EXPECT_EQ(tree.statuses, app_and_shortcuts);
    EXPECT_FALSE(fs::exists(tree.folder));
    EXPECT_FALSE(fs::exists(utility::install_record_path()));
}

TEST(uninstall, a_file_the_user_added_keeps_the_install_folder)
{
    installed_tree tree("games/norla");
    write_file(tree.folder / "my world.zip", "precious");
    write_file(tree.folder / "mods" / "a.jar", "mod");
    tree.run(false);
    // The three installed files are gone and the user's are not. Because the folder isn't empty it
    // stays, and that is no error: the record and the app menu entry are removed all the same.
    EXPECT_EQ(tree_of(tree.folder), (std::set<std::string>{"my world.zip", "mods", "mods/a.jar"}));
    EXPECT_FALSE(fs::exists(utility::install_record_path()));
    EXPECT_FALSE(fs::exists(utility::app_menu_entry_path()));
}

TEST(uninstall, something_in_the_way_stops_the_run_and_keeps_the_record)
{
    // The removed lists also fix the order of work: norla, norlasetup and the notices, then the
    // app menu entry, the desktop shortcut and the icon. With the notices linked, norla and
    // norlasetup are already gone when the run stops. Changing the order in the uninstaller means
    // changing these lists.
    static const struct
    {
        const char* what;
        // A plain function pointer, so the lambdas can't capture and get everything through the
        // tree they are given.
        void (*arrange)(installed_tree&);
        bool erase_data;
        const char* sentence;
        const std::vector<std::wstring>* statuses;
        std::vector<std::string> removed;  // below the scratch root, before the run stopped
    } cases[] = {
        {"a folder that is not empty in place of norla",
         [](installed_tree& t) {
             // write_file creates missing parent folders, which turns norla from a file into a
             // folder with something in it. As norla is the first to be removed, nothing else has
             // gone by then.
             fs::remove(t.folder / "norla");
             write_file(t.folder / "norla" / "inside", "x");
         },
         false, busy_sentence, &app_only, {}},
        {"a folder that is not empty in place of the desktop shortcut",
         [](installed_tree&) {
             fs::remove(utility::desktop_shortcut_path());
             write_file(utility::desktop_shortcut_path() / "inside", "x");
         },
         false, busy_sentence, &app_and_shortcuts,
         {"data/Norla/launcher", "data/applications/lol.farwhist.launcher.desktop"}},
        {"the tool copy is the user's link",
         [](installed_tree& t) { installed_tree::user_link(t.outside / "keep.txt", t.folder / "norlasetup"); },
         false, link_sentence, &app_only, {"data/Norla/launcher/norla"}},
        {"the notices are the user's link",
         [](installed_tree& t) {
             installed_tree::user_link(t.outside / "keep.txt", t.folder / "THIRD_PARTY_NOTICES.txt");
         },
         false, link_sentence, &app_only, {"data/Norla/launcher/norla", "data/Norla/launcher/norlasetup"}},
        {"the app-menu entry is the user's link",
         [](installed_tree& t) { installed_tree::user_link(t.outside / "keep.txt", utility::app_menu_entry_path()); },
         false, link_sentence, &app_and_shortcuts, {"data/Norla/launcher"}},
        {"the applications folder is the user's link",
         [](installed_tree& t) {
             // The folder is moved out and linked back, so the entry can still be reached by its
             // usual path. Deleting it that way would remove a file in outside, and the tree
             // comparison would show it.
             fs::rename(t.home.data() / "applications", t.outside / "applications");
             installed_tree::user_link(t.outside / "applications", t.home.data() / "applications");
         },
         false, link_sentence, &app_and_shortcuts, {"data/Norla/launcher"}},
        {"the desktop folder is the user's link",
         [](installed_tree& t) {
             fs::rename(t.home.root() / "home" / "Desktop", t.outside / "Desktop");
             installed_tree::user_link(t.outside / "Desktop", t.home.root() / "home" / "Desktop");
         },
         false, link_sentence, &app_and_shortcuts,
         {"data/Norla/launcher", "data/applications/lol.farwhist.launcher.desktop"}},
        {"an icon folder is the user's link",
         [](installed_tree& t) {
             // Here the link is in the middle of the icon's path, three folders above the file, so
             // checking only the last element or its direct parent would miss it.
             fs::rename(t.home.data() / "icons" / "hicolor", t.outside / "hicolor");
             installed_tree::user_link(t.outside / "hicolor", t.home.data() / "icons" / "hicolor");
         },
         false, link_sentence, &app_and_shortcuts,
         {"data/Norla/launcher", "data/applications/lol.farwhist.launcher.desktop",
          "home/Desktop/lol.farwhist.launcher.desktop"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        installed_tree tree;
        c.arrange(tree);
        // Listed after the arrangement, so that moved folders count under outside and the changes
        // made by the case itself aren't taken for removals.
        const std::set<std::string> before = tree.tree();

        EXPECT_EQ(tree.run_for_sentence(c.erase_data), c.sentence);
        EXPECT_EQ(tree.statuses, *c.statuses);
        // The listing includes data/Norla/install.json, which no case names as removed: after a
        // stopped run the record must still be there for the next one.
        EXPECT_EQ(tree.tree(), without(before, c.removed));
        // The listing would not notice a file emptied or rewritten through a link, so its text is
        // read too.
        EXPECT_EQ(scratch_home::read(tree.outside / "keep.txt"), "outside");
        // The database is refreshed only once all shortcuts are gone, and none of these runs gets
        // that far.
        EXPECT_FALSE(tree.database.ran());
    }
}

TEST(uninstall, a_bad_install_folder_stops_the_run_before_anything_is_removed)
{
    static const struct
    {
        const char* what;
        void (*arrange)(installed_tree&);
        const char* sentence;
    } cases[] = {
        {"the record is not JSON",
         [](installed_tree&) { write_file(utility::install_record_path(), "{\"location\":"); },
         "Norla's saved installation folder is invalid."},
        {"the record names a relative folder",
         [](installed_tree&) { write_file(utility::install_record_path(), "{\"location\":\"games\"}"); },
         "Norla's saved installation folder is invalid."},
        {"the record names a file",
         [](installed_tree& t) {
             // The path goes into the JSON text unescaped, which works as long as the scratch root
             // has no quotes or backslashes.
             write_file(utility::install_record_path(),
                        "{\"location\":\"" + (t.folder / "norla").native() + "\"}");
         },
         "Choose a folder, not a file."},
        {"the install folder is reached through the user's link",
         [](installed_tree& t) {
             // The install folder itself is real and unchanged; only the recorded way to it leads
             // through a link, and that is enough for a refusal.
             installed_tree::user_link(t.folder, t.home.root() / "shortcut-to-launcher");
             write_file(utility::install_record_path(),
                        "{\"location\":\"" + (t.home.root() / "shortcut-to-launcher").native() + "\"}");
         },
         link_sentence},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        installed_tree tree;
        c.arrange(tree);
        const std::set<std::string> before = tree.tree();
        // Run with the erase switched on, the most destructive choice, to show that the folder is
        // checked before any step begins. The empty status list below says the same: not even the
        // first step was announced.
        EXPECT_EQ(tree.run_for_sentence(true), c.sentence);
        EXPECT_TRUE(tree.statuses.empty());
        EXPECT_EQ(tree.tree(), before);
    }
}

TEST(uninstall, links_inside_the_erased_data_are_removed_not_followed)
{
    // Installed outside data/Norla, so that the folder to be erased holds only the user's data and
    // the two links, one to a folder and one to a file.
    installed_tree tree("games/norla");
    write_file(tree.outside / "worlds" / "world1" / "level.dat", "world");
    installed_tree::user_link(tree.outside / "worlds", tree.home.norla() / "worlds");
    installed_tree::user_link(tree.outside / "keep.txt", tree.home.norla() / "linked.txt");
    tree.run(true);
    EXPECT_EQ(tree.statuses, all_three);
    // symlink_status doesn't follow links, so even a dangling link left in this place would count
    // as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree.home.norla())));
    EXPECT_EQ(scratch_home::read(tree.outside / "worlds" / "world1" / "level.dat"), "world");
    EXPECT_EQ(scratch_home::read(tree.outside / "keep.txt"), "outside");
}

TEST(uninstall, a_linked_setup_folder_is_refused_and_kept)
{
    // <data>/Norla moved elsewhere by the user and linked back: neither the erase nor the record's
    // removal may reach through it.
    for (const bool erase_data : {false, true})
    {
        SCOPED_TRACE(erase_data ? "erase" : "keep");
        // The default folder would move along with data/Norla and lie behind the link as well.
        // With the app in games/norla, the run gets past the app and the shortcuts and meets the
        // link only at the data or the record.
        installed_tree tree("games/norla");
        fs::rename(tree.home.norla(), tree.outside / "Norla");
        installed_tree::user_link(tree.outside / "Norla", tree.home.norla());
        EXPECT_EQ(tree.run_for_sentence(erase_data), link_sentence);
        // Removing the record has no status of its own, so the run without an erase stops after
        // the same two reports as a successful one.
        EXPECT_EQ(tree.statuses, erase_data ? all_three : app_and_shortcuts);
        EXPECT_TRUE(fs::exists(tree.outside / "Norla" / "install.json"));
        EXPECT_TRUE(fs::exists(tree.outside / "Norla" / "settings.json"));
    }
}

// Permissions mean nothing to root, so these run the uninstaller as an ordinary user in a child process.
TEST(uninstall, files_that_cannot_be_removed_stop_the_run_with_a_sentence)
{
    // Deleting a file needs write permission on the folder that holds it, not on the file, so each
    // case locks a folder. In the erase case the record lies in the data being deleted and must
    // still outlast the failure in logs.
    static const struct
    {
        const char* what;
        bool erase_data;
        const char* locked;    // folder made read-only, below the scratch root
        const char* survivor;  // what the locked folder still holds afterwards
        const char* sentence;
    } cases[] = {
        {"install folder read-only", false, "games/norla", "games/norla/norla", busy_sentence},
        {"applications folder read-only", false, "data/applications",
         "data/applications/lol.farwhist.launcher.desktop", busy_sentence},
        {"a folder of the data read-only", true, "data/Norla/logs", "data/Norla/logs/more.log", busy_sentence},
        {"setup folder read-only", false, "data/Norla", "data/Norla/settings.json",
         "Could not remove Norla's installation record."},
    };
    if (geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root; CI runs the suite as root";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        installed_tree tree("games/norla");
        write_file(tree.home.norla() / "logs" / "more.log", "log");
        // Handed over after the last file is written, so that the whole tree belongs to nobody and
        // the locked folder is the only obstacle.
        give_to_nobody(tree.home.root());
        fs::permissions(tree.home.root() / c.locked, fs::perms(0555));
        // Calls the uninstaller directly instead of through run(): statuses gathered in the child
        // process would never reach this one. What the child does to the files is visible here,
        // and the checks below rely on that.
        const std::string sentence = sentence_as_nobody(
            [&] { utility::uninstall(c.erase_data, [](const std::wstring&, int) {}); });
        EXPECT_EQ(sentence, c.sentence);
        EXPECT_TRUE(fs::exists(tree.home.root() / c.survivor));
        EXPECT_TRUE(fs::exists(utility::install_record_path())) << "the record must stay for another run";
        fs::permissions(tree.home.root() / c.locked, fs::perms(0755));
    }
}
