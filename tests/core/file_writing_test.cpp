/*
 * Exercises the file-writing helpers on real files: path checks, replacing and moving files,
 * guards and clearing of temporaries, and the tokens that name them. Failures are compared by
 * their whole sentence, so a case also fails when a different check than the expected one speaks.
 * Work that needs another user, a resource limit or a mount runs in a forked child that answers
 * with a string, because a failed expectation inside the child would not be counted here. The
 * chmod replacement serves the entire program and obeys one shared flag, which has to be false
 * again after use. Rows that depend on files owned by different users are skipped without root.
 */
#include "utility/failure.h"
#include "utility/file_writing.h"

#include "api/failure_text.h"
#include "accounts.h"
#include "child_process.h"
#include "support/scratch_home.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <set>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <grp.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

// Fault injection: the library's chmod resolves to this one inside the test program, so a test can
// make the mode step fail on an otherwise healthy file system.
namespace
{
    // Read by the chmod below on every call in the process. A test that sets it must clear it
    // before other code needs a working chmod.
    std::atomic<bool> chmod_fails{false};
}
// C linkage and the exact signature let this definition take the place of the C library's symbol.
// Calls made in this file go through it as well, such as the one that arranges the shared folders.
extern "C" int chmod(const char* file, mode_t mode) noexcept
{
    if (chmod_fails)
    {
        // Callers see what a real refusal looks like: -1 with errno set.
        errno = EPERM;
        return -1;
    }
    // With AT_FDCWD and no flags this does the same as chmod, including relative paths and
    // following links. Calling chmod here would recurse into this function.
    return fchmodat(AT_FDCWD, file, mode, 0);
}

namespace
{
    // These repeat the library's wording character by character, so a changed sentence there has
    // to be changed here too.
    constexpr const char link_error[] = "The installation path contains a link. Use a normal folder in your home directory.";
    constexpr const char root_error[] = "Choose a folder, not the root of the file system.";
    constexpr const char file_error[] = "Choose a folder, not a file.";
    constexpr const char rename_error[] = "Could not install Norla in your user folder.";
    constexpr const char write_error[] = "Could not register Norla.";
    constexpr const char line_break_error[] = "The installation path can't contain line breaks.";
    constexpr const char shared_error[] = "Another user can change this folder. Choose a folder only you can write to.";

    // Taken once at program start. A forked child inherits the value, so it still reads true there
    // after the child has given up root.
    const bool running_as_root = geteuid() == 0;

    using testing_support::sentence_of;

    // The error code overload makes a folder that can't be opened give an empty set instead of an
    // exception. An empty result therefore proves something only for a folder known to exist.
    std::set<std::string> temporaries_in(const fs::path& folder)
    {
        std::set<std::string> found;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder, ignored))
        {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".norla-"))
                found.insert(name);
        }
        return found;
    }

    // A symbolic link owned by the given user; as root a test gives user-owned links the unprivileged
    // account, since links made by root are trusted.
    void make_link(const fs::path& target, const fs::path& link, uid_t owner)
    {
        fs::create_symlink(target, link);
        // Without root the new link already belongs to the running user, which is the case wanted,
        // and it could not be given away anyway.
        if (running_as_root)
        {
            // lchown changes the link itself, where chown would follow it and change the target,
            // or fail on a dangling link. The ASSERT leaves only this helper, not the calling
            // test.
            ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);
        }
    }

    // The mask drops the file type and keeps the permission, set-id and sticky bits: a regular
    // file's 0100755 becomes 0755. If stat fails, the zeroed struct gives 0 and the expectation
    // has already failed.
    mode_t mode_of(const fs::path& file)
    {
        struct stat info{};
        EXPECT_EQ(stat(file.c_str(), &info), 0);
        return info.st_mode & 07777;
    }

    // Each test gets its own tree: a real folder with a file and a subfolder, and beside it links
    // to the folder, to the file and to nothing. The links belong to an ordinary user, except
    // root_dir, which exists only when running as root.
    class file_writing : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            root_ = scratch_.root();
            fs::create_directories(root_ / "real" / "sub");
            testing_support::scratch_home::write(root_ / "real" / "file", "real");
            const uid_t user = running_as_root ? testing_support::nobody : geteuid();
            make_link(root_ / "real", root_ / "user_dir", user);
            make_link(root_ / "real" / "file", root_ / "user_leaf", user);
            // Nothing named "missing" is made here. Creating a symbolic link doesn't need its
            // target to exist.
            make_link(root_ / "missing", root_ / "dangling", user);
            if (running_as_root)
                fs::create_symlink(root_ / "real", root_ / "root_dir");
        }
        // Runs after a fatal assertion too, so an aborted test can't leave chmod failing for the
        // tests after it.
        void TearDown() override { chmod_fails = false; }

        testing_support::scratch_home scratch_;
        fs::path root_;
    };
}

TEST_F(file_writing, link_check_refuses_user_links_anywhere_on_the_path)
{
    struct row
    {
        const char* what;
        // Keeps the spelling as written, including the trailing slash. That slash matters because
        // system calls resolve a link followed by one, so "user_dir/" would look like a plain
        // folder to lstat.
        std::string relative;
        bool refused;
        bool needs_root;
    };
    // Links count wherever they stand on the path, even above entries that don't exist yet.
    // "user_dir/../real/file" passes because the dot-dot cancels the link by name and leaves
    // "real/file".
    const row rows[] = {
        {"plain file", "real/file", false, false},
        {"missing entries below a real folder", "real/missing/deeper", false, false},
        {"user link at the leaf", "user_leaf", true, false},
        {"user link at the leaf, trailing slash", "user_dir/", true, false},
        {"user link mid-path", "user_dir/file", true, false},
        {"user link mid-path above missing entries", "user_dir/sub/new/file", true, false},
        {"dangling user link", "dangling", true, false},
        {"link undone by dot-dot is never used", "user_dir/../real/file", false, false},
        {"root-owned link mid-path", "root_dir/file", false, true},
        {"root-owned link at the leaf", "root_dir", false, true},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.what);
        if (r.needs_root && !running_as_root)
            continue;  // only root can own a link by user id 0
        const fs::path target = root_ / r.relative;
        EXPECT_EQ(sentence_of([&] { utility::reject_links(target); }), r.refused ? link_error : "");
        // Both entry points have to agree on each path, so that neither lets through what the
        // other refuses.
        EXPECT_EQ(sentence_of([&] { utility::checked_path(target); }), r.refused ? link_error : "");
    }
}

// The checked path is the one to use: "a/link/../b" is checked as "a/b", so writing must go to a/b
// and not through the link.
TEST_F(file_writing, checked_path_is_absolute_and_normal)
{
    // By name, "user_dir/.." cancels out and "." disappears, which leaves real/file. The refused
    // link is no longer on the path, so no error comes.
    EXPECT_EQ(utility::checked_path(root_ / "user_dir" / ".." / "real" / "." / "file"), root_ / "real" / "file");
    // The working directory belongs to the whole process. It is put back before the result is
    // compared, so a failed expectation doesn't affect where later tests run.
    const fs::path previous = fs::current_path();
    fs::current_path(root_);
    const fs::path relative = utility::checked_path("real/./sub/../file");
    fs::current_path(previous);
    EXPECT_EQ(relative, root_ / "real" / "file");

    // Through the link, deep/.. is real/; by name it is the scratch root. Both folders hold a "b".
    const uid_t user = running_as_root ? testing_support::nobody : geteuid();
    // Makes the two readings of "deep/.." differ: the kernel would go through the link to real/sub
    // and up to real, while normalising by name gives the scratch root.
    make_link(root_ / "real" / "sub", root_ / "deep", user);
    fs::create_directories(root_ / "b");
    fs::create_directories(root_ / "real" / "b");
    utility::write_file_atomically(root_ / "deep" / ".." / "b" / "out", "lexical", 0644, write_error);
    EXPECT_EQ(testing_support::scratch_home::read(root_ / "b" / "out"), "lexical");
    // The file in the first "b" alone would not rule out a second write through the link, so the
    // other folder is checked as well.
    EXPECT_FALSE(fs::exists(root_ / "real" / "b" / "out"));
}

TEST_F(file_writing, install_folder_check)
{
    testing_support::scratch_home::write(root_ / "a_file", "x");
    struct row
    {
        const char* what;
        fs::path folder;
        std::string sentence;
    };
    // Spellings such as "/tmp/../" must be normalised before the comparison with the root, or they
    // would slip past it. Relative and empty paths get the same sentence as the root. A folder
    // that doesn't exist yet is accepted, since an installation may create it.
    const row rows[] = {
        {"root", "/", root_error},
        {"root through dot-dot", "/..", root_error},
        {"double slash", "//", root_error},
        {"root spelled long", "/tmp/../", root_error},
        {"relative", "rel/folder", root_error},
        {"empty", "", root_error},
        {"regular file", root_ / "a_file", file_error},
        {"device", "/dev/null", file_error},
        {"user link", root_ / "user_dir", link_error},
        {"below a user link", root_ / "user_dir" / "new", link_error},
        {"existing folder", root_ / "real", ""},
        {"missing folder", root_ / "real" / "not" / "yet", ""},
        {"unnormalised but fine", root_ / "real" / ".." / "real" / "sub", ""},
        {"line feed in a new folder's name", root_ / "real" / "Nor\nla", line_break_error},
        {"carriage return in a new folder's name", root_ / "real" / "Nor\rla", line_break_error},
        {"line feed in an existing folder's name", root_ / "line\nbreak" / "Norla", line_break_error},
    };
    // Made before the loop, so that the last row has its line break in an existing parent and not
    // in the new name.
    fs::create_directories(root_ / "line\nbreak");
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(sentence_of([&] { utility::check_install_folder(r.folder); }), r.sentence);
    }
}

// Names that passed the check and then failed the installation late: the record could not hold
// them (after the launcher, the tool, the notices and the desktop entry were placed), or the app
// menu dropped the entry. Other characters the desktop launches fine stay allowed.
TEST_F(file_writing, install_folder_check_refuses_names_the_record_or_the_app_menu_cannot_hold)
{
    constexpr char invalid_text[] = "Invalid text in the server response.";
    constexpr char percent_error[] = "The installation path can't contain a percent sign.";
    // The three bytes have the shape of a UTF-8 sequence but encode a surrogate, which UTF-8
    // doesn't allow. A check that looked only at the bit pattern would accept them.
    const std::string surrogate = "half\xED\xA0\x80";
    fs::create_directories(root_ / surrogate);
    fs::create_directories(root_ / "100%");
    struct row
    {
        const char* what;
        fs::path folder;
        std::string sentence;
        bool needs_root;
    };
    // The NUL row passes the length 11, one NUL and the ten characters of "/elsewhere", because a
    // string built from the bare literal would end at the NUL and be empty. The last row is the
    // counterpart: quotes, spaces, shell characters and valid non-ASCII text must all pass.
    const row rows[] = {
        {"an encoded surrogate in a new folder's name", root_ / "real" / surrogate, invalid_text, false},
        {"an encoded surrogate in an existing folder's name", root_ / surrogate / "Norla", invalid_text, false},
        {"an encoded surrogate behind a root-owned link", root_ / "root_odd" / "Norla", invalid_text, true},
        {"a name that is not UTF-8 behind a root-owned link", root_ / "root_bad" / "Norla", invalid_text, true},
        // The system calls would see "real" only; the record would name the whole text.
        {"a NUL in the name", fs::path((root_ / "real").native() + std::string("\0/elsewhere", 11)), invalid_text, false},
        {"a percent sign in a new folder's name", root_ / "real" / "100%", percent_error, false},
        {"a field code in a new folder's name", root_ / "real" / "%f", percent_error, false},
        {"a percent sign in a folder above", root_ / "100%" / "Norla", percent_error, false},
        {"characters the desktop launches fine", root_ / "real" / "Jeux \"vid\xC3\xA9o\" ;&$`\\'#=", "", false},
    };
    // 0xFF occurs nowhere in valid UTF-8, and Linux file systems commonly take it in a name all
    // the same.
    fs::create_directories(root_ / "bad\xFF");
    // Made by any other user, these links would be refused as links, and the text check would not
    // be what the rows measure.
    if (running_as_root)
    {
        // The links have plain names and only their targets hold the bad bytes. The refusal
        // therefore shows that the path behind a followed link is checked, not just the one given.
        fs::create_directory_symlink(root_ / surrogate, root_ / "root_odd");
        fs::create_directory_symlink(root_ / "bad\xFF", root_ / "root_bad");
    }
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.what);
        if (r.needs_root && !running_as_root)
            continue;  // only links made by root are followed at all
        EXPECT_EQ(sentence_of([&] { utility::check_install_folder(r.folder); }), r.sentence);
    }
}

TEST_F(file_writing, write_creates_folders_and_sets_the_exact_bytes_and_mode)
{
    // Under this mask a file merely created with mode 0755 would end up as 0700, so the exact 0755
    // below shows that the mode is set separately.
    const mode_t previous = umask(077);  // the mode must not depend on the umask
    const fs::path target = root_ / "new" / "deeper" / "entry.desktop";
    // The count is 13: five for "line" with its line feed, one NUL, six for "binary" and one 0xFF.
    // Without it the string would stop at the NUL after five bytes.
    const std::string bytes("line\n\0binary\xFF", 13);
    utility::write_file_atomically(target, bytes, 0755, write_error);
    EXPECT_EQ(testing_support::scratch_home::read(target), bytes);
    EXPECT_EQ(mode_of(target), 0755u);

    utility::write_file_atomically(target, "", 0644, write_error);  // replaces, and may be empty
    EXPECT_EQ(testing_support::scratch_home::read(target), "");
    EXPECT_EQ(mode_of(target), 0644u);
    // The mask is process state, so it must be restored for the tests that follow.
    umask(previous);
    EXPECT_EQ(temporaries_in(target.parent_path()), std::set<std::string>{});
}

TEST_F(file_writing, write_through_a_user_link_changes_nothing)
{
    // Three different ways through a link: the link is the target itself, it leads to an existing
    // file, or it leads to a file that would be new.
    const fs::path targets[] = {root_ / "user_leaf", root_ / "user_dir" / "file", root_ / "user_dir" / "fresh"};
    for (const fs::path& target : targets)
    {
        SCOPED_TRACE(target);
        EXPECT_EQ(sentence_of([&] { utility::write_file_atomically(target, "evil", 0644, write_error); }),
                  link_error);
    }
    // The sentence alone doesn't show that nothing was written. Both sides of the link are
    // searched, because a temporary could lie beside the link or in the folder behind it.
    EXPECT_EQ(testing_support::scratch_home::read(root_ / "real" / "file"), "real");
    EXPECT_FALSE(fs::exists(root_ / "real" / "fresh"));
    EXPECT_EQ(temporaries_in(root_), std::set<std::string>{});
    EXPECT_EQ(temporaries_in(root_ / "real"), std::set<std::string>{});
}

// Every failed write leaves the earlier file as it was and no temporary file behind.
TEST_F(file_writing, failed_writes_keep_the_old_file_and_leave_no_temporary)
{
    struct row
    {
        const char* what;
        // Receives the target path after its parent folder was made, and puts in place whatever is
        // to make the write fail.
        std::function<void(const fs::path& target)> arrange;
        std::string sentence;
    };
    // A file can't be renamed over a folder, empty or not, so the first two rows fail at the last
    // step. They give the library's own rename sentence although the caller passed write_error,
    // while the failing mode step gives the caller's.
    const row rows[] = {
        {"empty folder at the target", [](const fs::path& t) { fs::create_directory(t); }, rename_error},
        {"full folder at the target",
         [](const fs::path& t) { testing_support::scratch_home::write(t / "inside", "kept"); }, rename_error},
        {"mode cannot be set",
         [](const fs::path& t) {
             testing_support::scratch_home::write(t, "old");
             chmod_fails = true;
         },
         write_error},
    };
    int index = 0;
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.what);
        // A folder of its own for each row, case0, case1 and so on, so that nothing left by one
        // row can be taken for the result of the next.
        const fs::path folder = root_ / ("case" + std::to_string(index++));
        const fs::path target = folder / "install.json";
        fs::create_directories(folder);
        r.arrange(target);
        EXPECT_EQ(sentence_of([&] { utility::write_file_atomically(target, "new", 0644, write_error); }), r.sentence);
        // TearDown comes only after the last row, so the flag is cleared here for any row added
        // behind the one that sets it.
        chmod_fails = false;
        // For a folder at the target, being empty must match the absence of "inside": true on both
        // sides for the empty one, false on both for the full one. Either way the folder came
        // through unchanged.
        if (fs::is_directory(target))
            EXPECT_EQ(fs::is_empty(target), !fs::exists(target / "inside"));
        else
            EXPECT_EQ(testing_support::scratch_home::read(target), "old");
        EXPECT_EQ(temporaries_in(folder), std::set<std::string>{});
    }
}

// The write itself fails part-way: the file size limit stops it with EFBIG (SIGXFSZ ignored, as a
// killed process would prove nothing).
TEST_F(file_writing, a_write_cut_short_by_the_size_limit_keeps_the_old_file)
{
    const fs::path target = root_ / "limited" / "install.json";
    testing_support::scratch_home::write(target, "old");
    // The limit would hold for the rest of the process, and an ordinary user can't raise a lowered
    // hard limit again. In the child it ends with the child.
    const std::string outcome = testing_support::run_in_child([&]() -> std::string {
        std::signal(SIGXFSZ, SIG_IGN);
        // The text is 1 << 20 bytes, 1,048,576, so the first 4096 fit and the write fails with a
        // partly filled file.
        const rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return "setrlimit failed";
        const std::string sentence =
            sentence_of([&] { utility::write_file_atomically(target, std::string(1 << 20, 'n'), 0644, write_error); });
        // An empty string is the child's way to report success. Anything else reaches the parent
        // as the description shown by the failed expectation.
        return sentence == write_error ? "" : "threw \"" + sentence + "\"";
    });
    EXPECT_EQ(outcome, "");
    // The child worked on the same file system, so the parent can look at what it left.
    EXPECT_EQ(testing_support::scratch_home::read(target), "old");
    EXPECT_EQ(temporaries_in(target.parent_path()), std::set<std::string>{});
}

TEST_F(file_writing, a_full_file_system_keeps_the_old_file)
{
    const fs::path folder = root_ / "small";
    fs::create_directories(folder);
    const std::string outcome = testing_support::run_in_child([&]() -> std::string {
        // A private mount namespace, so the small tmpfs is seen by this child only.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return "skip: no private mount namespace (needs root)";
        // The mount covers the folder with 64 KiB of space, far below the 1 MiB written later, so
        // the space runs out part-way.
        if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
            return "skip: tmpfs could not be mounted";
        const fs::path target = folder / "install.json";
        // Has to come after the mount. Written earlier, the old file would be hidden beneath it.
        testing_support::scratch_home::write(target, "old");
        const std::string sentence =
            sentence_of([&] { utility::write_file_atomically(target, std::string(1 << 20, 'n'), 0644, write_error); });
        if (sentence != write_error)
            return "threw \"" + sentence + "\"";
        // These checks belong in the child, unlike in the size limit test: the parent doesn't see
        // the mount, and it disappears together with the child's namespace.
        if (testing_support::scratch_home::read(target) != "old")
            return "old file changed";
        if (!temporaries_in(folder).empty())
            return "temporary left: " + *temporaries_in(folder).begin();
        return "";
    });
    // The child can't skip the test for the parent, so the prefix carries that wish across and
    // keeps a missing privilege apart from a real failure.
    if (outcome.starts_with("skip: "))
        GTEST_SKIP() << outcome;
    EXPECT_EQ(outcome, "");
}

TEST_F(file_writing, an_unwritable_folder_gives_the_callers_sentence)
{
    const fs::path folder = root_ / "locked";
    const fs::path target = folder / "install.json";
    testing_support::scratch_home::write(target, "old");
    // Without the write bit no entry can be created or renamed in the folder. The old file has to
    // be there before this, since the test itself may be an ordinary user.
    fs::permissions(folder, fs::perms(0555));
    // The child needs search permission on the scratch root to reach the folder at all. Otherwise
    // the write would fail there, and the locked folder would not be what is tested.
    fs::permissions(root_, fs::perms(0755));  // the scratch root starts private to its owner
    // Root writes anywhere; the product runs as a normal user, so the test does too.
    const std::string outcome = testing_support::run_as_nobody([&]() -> std::string {
        const std::string sentence =
            sentence_of([&] { utility::write_file_atomically(target, "new", 0644, write_error); });
        return sentence == write_error ? "" : "threw \"" + sentence + "\"";
    });
    // An ordinary user can't delete entries from a folder with mode 0555, so the write bit has to
    // return before the tree can be removed.
    fs::permissions(folder, fs::perms(0755));
    EXPECT_EQ(outcome, "");
    EXPECT_EQ(testing_support::scratch_home::read(target), "old");
    EXPECT_EQ(temporaries_in(folder), std::set<std::string>{});
}

TEST_F(file_writing, move_into_place_checks_both_paths_and_renames)
{
    const fs::path temporary = root_ / "real" / ".download-x.tmp";
    testing_support::scratch_home::write(temporary, "launcher");
    EXPECT_EQ(sentence_of([&] { utility::move_into_place(temporary, root_ / "user_dir" / "norla"); }), link_error);
    // Through the link this source names the existing temporary, so the refusal comes from the
    // link and not from a missing file.
    EXPECT_EQ(sentence_of([&] { utility::move_into_place(root_ / "user_dir" / ".download-x.tmp", root_ / "norla"); }),
              link_error);
    EXPECT_TRUE(fs::exists(temporary));

    utility::move_into_place(temporary, root_ / "real" / "file");  // replaces the old file in one step
    EXPECT_EQ(testing_support::scratch_home::read(root_ / "real" / "file"), "launcher");
    EXPECT_FALSE(fs::exists(temporary));
    // The earlier move took the source away, so the paths pass the check and the rename itself
    // fails.
    EXPECT_EQ(sentence_of([&] { utility::move_into_place(temporary, root_ / "real" / "file"); }), rename_error);
}

TEST_F(file_writing, temp_file_guard_removes_unless_dismissed)
{
    const fs::path kept = root_ / "kept.tmp", removed = root_ / "removed.tmp", folder = root_ / "full";
    testing_support::scratch_home::write(kept, "k");
    testing_support::scratch_home::write(removed, "r");
    testing_support::scratch_home::write(folder / "inside", "i");
    {
        // The guards act when this block ends, so the results can be checked only after it.
        utility::temp_file_guard remove_me(removed);
        utility::temp_file_guard keep_me(kept);
        keep_me.dismiss();
        utility::temp_file_guard missing(root_ / "never-made.tmp");  // no error for a missing file
        // The folder isn't empty, so a plain remove fails and the guard stays quiet about it. A
        // recursive remove would take the file inside along.
        utility::temp_file_guard no_recursion(folder);
    }
    EXPECT_FALSE(fs::exists(removed));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(folder / "inside"));
}

TEST(base64url, lengths_and_alphabet)
{
    struct row
    {
        std::string bytes;
        std::string text;
    };
    // There is no padding, so a rest of one byte gives two characters and a rest of two gives
    // three: "foob" is 4 + 2 = 6 long. The rows with high bytes bring out "-" and "_", the two
    // characters that differ from plain base64.
    const row rows[] = {
        {"", ""},
        {"f", "Zg"},
        {"fo", "Zm8"},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg"},
        {"fooba", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF", "-_8"},
        {std::string("\0\0\0", 3), "AAAA"},
        {"\xFF\xFF\xFF", "____"},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(utility::base64url(reinterpret_cast<const unsigned char*>(r.bytes.data()),
                                     static_cast<std::uint32_t>(r.bytes.size())),
                  r.text);
    }
    // The other 30 bytes are zero. Ten groups of three give 40 characters and the remaining two
    // bytes give 3, which makes 43.
    const unsigned char digest[32] = {0xFB, 0xFF};
    EXPECT_EQ(utility::base64url(digest, sizeof digest).size(), 43u);
}

TEST(base64url, a_length_past_the_encoders_range_is_refused)
{
    // Never read: the length is refused before any byte is touched.
    const unsigned char byte = 0;
    // Only one byte stands behind the pointer, so reading at the claimed length would run far out
    // of bounds.
    EXPECT_EQ(sentence_of([&] { utility::base64url(&byte, 0xFFFFFFFFu); }), "Could not prepare secure approval.");
}

TEST(random_token, fresh_tokens_of_43_url_safe_characters)
{
    std::set<std::string> seen;
    for (int i = 0; i < 32; ++i)
    {
        const std::string token = utility::random_token();
        EXPECT_EQ(token.size(), 43u);
        // The search gives npos only when each character is in the list, so the token can stand in
        // a file name or a URL without escaping.
        EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << token;
        seen.insert(token);
    }
    // The set merges equal tokens, so 32 entries mean that none came twice.
    EXPECT_EQ(seen.size(), 32u);
}

// Whoever can change the install folder, or a folder above it, can swap the launcher. The check runs
// as an unprivileged user next to a second one, as on a shared machine.
TEST(shared_folders, install_folder_check_refuses_folders_another_user_can_change)
{
    if (!running_as_root)
        GTEST_SKIP() << "needs root to give folders to two other users";
    constexpr uid_t me = testing_support::nobody;
    constexpr uid_t other = testing_support::nobody - 1;
    testing_support::scratch_home scratch;
    const fs::path root = scratch.root();
    fs::permissions(root, fs::perms(0755));  // the scratch root starts private to root

    struct row
    {
        const char* what;
        const char* relative;  // the folder checked; the arrangement below makes the folders
        bool refused;
    };
    // folder, owner, group, mode: made in this order.
    struct folder_row
    {
        const char* relative;
        uid_t owner;
        gid_t group;
        mode_t mode;
    };
    // Parents stand before their children, because create_directory makes a single level only.
    const folder_row folders[] = {
        {"theirs_open", other, other, 0777},
        {"theirs_open/mine", me, me, 0755},
        {"theirs_closed", other, other, 0755},
        {"sticky", 0, 0, 01777},
        {"sticky/mine", me, me, 0755},
        {"mine", me, me, 0755},
        {"mine_world", me, me, 0777},
        {"mine_own_group", me, me, 0775},
        {"mine_other_group", me, other, 0775},
        {"mine_other_group_sticky", me, other, 01775},
        {"root_open", 0, 0, 0777},
    };
    for (const folder_row& f : folders)
    {
        const fs::path path = root / f.relative;
        fs::create_directory(path);
        ASSERT_EQ(chown(path.c_str(), f.owner, f.group), 0) << f.relative;
        // The mode is set separately because create_directory applies the umask, which would
        // usually take the write bits for group and others away.
        ASSERT_EQ(chmod(path.c_str(), f.mode), 0) << f.relative;
    }
    fs::create_directory_symlink(root / "theirs_open", root / "root_link");  // made by root, so trusted

    // The "Norla" folders don't exist, so the verdict rests on the folders above them. Another
    // user's folder is refused even at 0755, since its owner can open it at any moment. The sticky
    // bit makes the difference for shared ones: without it, anyone with write permission can
    // rename or remove entries they don't own.
    const row rows[] = {
        {"a 0777 folder another user made", "theirs_open", true},
        {"a new folder inside one", "theirs_open/Norla", true},
        {"my own folder inside one", "theirs_open/mine", true},
        {"my folder's folder inside one", "theirs_open/mine/Norla", true},
        {"another user's folder, even closed", "theirs_closed", true},
        {"a root-owned link to another user's open folder", "root_link/Norla", true},
        {"sticky 1777, as /tmp", "sticky/Norla", false},
        {"my folder in a sticky one", "sticky/mine/Norla", false},
        {"my own folder", "mine/Norla", false},
        {"my folder, open to everyone", "mine_world/Norla", true},
        {"group-writable, my primary group", "mine_own_group/Norla", false},
        {"group-writable, another group", "mine_other_group/Norla", true},
        {"group-writable, another group, sticky", "mine_other_group_sticky/Norla", false},
        {"root's folder open to everyone", "root_open/Norla", true},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.what);
        const fs::path folder = root / r.relative;
        // The accounts give the user a private group, as most systems do: only such a group is trusted.
        const std::string outcome = testing_support::run_with_accounts(
            testing_support::private_passwd, testing_support::private_groups, me, me,
            [&] { return sentence_of([&] { utility::check_install_folder(folder); }); });
        // A failed set-up in the child also comes back as text, so it can't pass for an accepted
        // folder or for the expected refusal.
        EXPECT_EQ(outcome, r.refused ? shared_error : "");
    }
}

TEST(stale_temporaries, only_this_users_plain_files_of_the_two_name_forms_go)
{
    testing_support::scratch_home scratch;
    const fs::path folder = scratch.root() / "Norla";
    fs::create_directories(folder);
    const std::string token(43, 'A');
    // Six characters from the edges of the alphabet plus 37 make 43, the same length as the plain
    // token.
    const std::string mixed = "aZ09-_" + std::string(37, 'q');

    enum class kind
    {
        file,
        link,
        folder,
        fifo,
        others_file,
    };
    struct row
    {
        std::string name;
        kind what;
        bool removed;
    };
    // Each of the later names misses the form in one point. The one ending in "=" has the right
    // length, 42 + 1, so only its alphabet gives it away.
    const row rows[] = {
        {".download-" + token + ".tmp", kind::file, true},
        {".setup-" + mixed + ".tmp", kind::file, true},
        {".download-" + mixed + ".tmp", kind::link, false},
        {".setup-" + token + ".tmp", kind::folder, false},
        {".download-" + std::string(43, 'F') + ".tmp", kind::fifo, false},
        {".setup-" + std::string(43, 'O') + ".tmp", kind::others_file, false},
        {".download-" + std::string(42, 'A') + ".tmp", kind::file, false},
        {".download-" + std::string(44, 'A') + ".tmp", kind::file, false},
        {".download-" + std::string(42, 'A') + "=.tmp", kind::file, false},
        {".norla-" + token + ".tmp", kind::file, false},
        {".session-" + token + ".tmp", kind::file, false},
        {"download-" + token + ".tmp", kind::file, false},
        {".download-" + token + ".tm", kind::file, false},
        {".download-" + token + ".tmpx", kind::file, false},
        {".download_" + token + ".tmp", kind::file, false},
        {"norla", kind::file, false},
    };
    // Lies outside the folder that is cleared, so its content shows whether anything was done
    // through the link.
    const fs::path elsewhere = scratch.root() / "kept";
    testing_support::scratch_home::write(elsewhere, "kept");
    for (const row& r : rows)
    {
        const fs::path path = folder / r.name;
        switch (r.what)
        {
        case kind::file:
            testing_support::scratch_home::write(path, "x");
            break;
        case kind::link:
            fs::create_symlink(elsewhere, path);
            break;
        case kind::folder:
            fs::create_directory(path);
            break;
        case kind::fifo:
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            break;
        case kind::others_file:
            testing_support::scratch_home::write(path, "theirs");
            // The continue goes on with the outer loop. The file then stays the running user's own
            // and would rightly be removed, so the checking loop leaves this row out as well.
            if (!running_as_root)
                continue;  // only root can give a file away
            ASSERT_EQ(chown(path.c_str(), testing_support::nobody, testing_support::nobody), 0);
            break;
        }
    }
    utility::remove_stale_temporaries(folder, {"download", "setup"});
    for (const row& r : rows)
    {
        if (r.what == kind::others_file && !running_as_root)
            continue;
        std::error_code ignored;
        // symlink_status looks at the entry itself, so a link counts as present whatever its
        // target is.
        EXPECT_EQ(fs::exists(fs::symlink_status(folder / r.name, ignored)), !r.removed) << r.name;
    }
    EXPECT_EQ(testing_support::scratch_home::read(elsewhere), "kept");

    // A folder that is itself a link the checks refuse (anyone's but root's) is not looked into.
    fs::create_directories(scratch.root() / "real");
    // The name fits the form to be removed, so its survival shows that the folder was not entered.
    testing_support::scratch_home::write(scratch.root() / "real" / (".download-" + token + ".tmp"), "x");
    fs::create_directory_symlink(scratch.root() / "real", scratch.root() / "linked");
    // A link still owned by root would be followed, as the next test shows, and the file behind it
    // would go.
    if (running_as_root)
    {
        ASSERT_EQ(lchown((scratch.root() / "linked").c_str(), testing_support::nobody, testing_support::nobody), 0);
    }
    utility::remove_stale_temporaries(scratch.root() / "linked", {"download", "setup"});
    EXPECT_TRUE(fs::exists(scratch.root() / "real" / (".download-" + token + ".tmp")));
}

// The install folder may be reached through a link of the system's, which the checks accept and the
// download goes through: what killed runs left behind it goes too, under the same rules.
TEST(stale_temporaries, behind_a_root_owned_link_the_folder_it_leads_to_is_cleared)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can own the link";
    testing_support::scratch_home scratch;
    const fs::path real = scratch.root() / "real";
    fs::create_directories(real / "deeper");
    const std::string stale = ".download-" + std::string(43, 'A') + ".tmp";
    const fs::path outside = scratch.root() / "outside";
    testing_support::scratch_home::write(outside, "kept");
    testing_support::scratch_home::write(real / stale, "x");
    // Each of the two folders gets its own stale file, so both calls below have something to
    // remove.
    testing_support::scratch_home::write(real / "deeper" / stale, "x");
    // The name matches the second form, so only the fact that it is a link protects it.
    fs::create_symlink(outside, real / (".setup-" + std::string(43, 'B') + ".tmp"));
    // At the folder itself and further up the path.
    fs::create_directory_symlink(real, scratch.root() / "linked");
    // The link is the last part of the first path and stands in the middle of the second, which
    // ends in a real folder.
    for (const fs::path& folder : {scratch.root() / "linked", scratch.root() / "linked" / "deeper"})
    {
        SCOPED_TRACE(folder);
        utility::remove_stale_temporaries(folder, {"download", "setup"});
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / stale)));
    }
    EXPECT_TRUE(fs::is_symlink(real / (".setup-" + std::string(43, 'B') + ".tmp"))) << "a link is never removed";
    EXPECT_EQ(testing_support::scratch_home::read(outside), "kept");
}
