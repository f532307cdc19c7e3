// The folders the setup makes: never writable by the group or others, whatever the umask. The
// folders it installs into: none that another user can change, through the mode bits, an access ACL
// or a primary group other users share.
#include "api/http/crl_file.h"
#include "utility/file_writing.h"
#include "utility/folders.h"
#include "utility/records.h"

#include "api/failure_text.h"
#include "core/accounts.h"
#include "support/scratch_home.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{
    mode_t mode_of(const fs::path& path)
    {
        struct stat info{};
        EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }

    // Sets the umask for one scope.
    struct umask_for_scope
    {
        explicit umask_for_scope(mode_t mask) : previous(umask(mask)) {}
        ~umask_for_scope() { umask(previous); }
        mode_t previous;
    };

    // Each writer of the setup makes its folders; the folders it made, below the scratch root.
    struct writer_row
    {
        const char* what;
        std::function<void(const fs::path& root)> write;
        std::vector<std::string> made;  // relative to the scratch root
    };

    constexpr char shared_error[] = "Another user can change this folder. Choose a folder only you can write to.";
    constexpr uid_t me = testing_support::nobody;
    using testing_support::other_user;

    // A folder of the scratch tree, made by root for the test's users.
    void make_folder(const fs::path& path, uid_t owner, gid_t group, mode_t mode, const char* acl = nullptr)
    {
        fs::create_directory(path);
        ASSERT_EQ(chown(path.c_str(), owner, group), 0) << path;
        ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
        if (acl)
        {
            const std::string command = "setfacl -m '" + std::string(acl) + "' '" + path.native() + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
    }

    // What refuse_shared_folders says of the folder, asked as the first test user.
    std::string verdict(const std::string& passwd, const std::string& groups, const fs::path& folder)
    {
        return testing_support::run_with_accounts(passwd, groups, me, me, [&] {
            return testing_support::sentence_of([&] { utility::refuse_shared_folders(folder); });
        });
    }

    // Whether the user can do to a file of ours in the folder what swapping the launcher takes:
    // rename it away and put their own under its name. "yes", "no" or what went wrong.
    std::string can_swap(uid_t user, gid_t group, const fs::path& folder)
    {
        const fs::path ours = folder / "probe";
        std::FILE* made = std::fopen(ours.c_str(), "w");
        if (!made)
            return "could not make the probe";
        std::fclose(made);
        if (chown(ours.c_str(), me, me) != 0)
            return "could not give the probe away";
        const std::string answer = testing_support::run_with_accounts(
            testing_support::private_passwd, testing_support::private_groups, user, group,
            [&]() -> std::string { return std::rename(ours.c_str(), (folder / "moved").c_str()) == 0 ? "yes" : "no"; });
        fs::remove(ours);
        fs::remove(folder / "moved");
        return answer;
    }

    bool setfacl_available() { return std::system("command -v setfacl >/dev/null 2>&1") == 0; }
}

TEST(create_folders, makes_missing_folders_0755_under_any_umask)
{
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}})
    {
        SCOPED_TRACE("umask " + std::to_string(mask));
        testing_support::scratch_home scratch;
        const umask_for_scope scope(mask);
        const fs::path deep = scratch.root() / "a" / "b" / "c";
        utility::create_folders(deep / "");  // a trailing slash is fine
        for (const fs::path& made : {scratch.root() / "a", scratch.root() / "a" / "b", deep})
            EXPECT_EQ(mode_of(made), 0755 & ~mask) << made;
    }
}

TEST(create_folders, leaves_existing_folders_and_fails_like_the_library)
{
    testing_support::scratch_home scratch;
    const fs::path open = scratch.root() / "open";
    fs::create_directory(open);
    chmod(open.c_str(), 0777);
    utility::create_folders(open / "inner");
    EXPECT_EQ(mode_of(open), 0777u) << "a folder the user made stays as it is";

    testing_support::scratch_home::write(scratch.root() / "file", "x");
    std::error_code error;
    utility::create_folders(scratch.root() / "file" / "below", error);
    EXPECT_TRUE(error);
    try
    {
        utility::create_folders(scratch.root() / "file" / "below");
        ADD_FAILURE() << "created a folder below a file";
    }
    catch (const fs::filesystem_error& thrown)
    {
        EXPECT_NE(std::string(thrown.what()).find("cannot create directories"), std::string::npos) << thrown.what();
    }
    utility::create_folders(scratch.root() / "file", error);
    EXPECT_EQ(error, std::errc::not_a_directory);
}

TEST(create_folders, the_setups_writers_make_no_group_or_other_writable_folder_with_umask_0)
{
    const writer_row rows[] = {
        {"an atomic write (app menu, icons, Desktop)",
         [](const fs::path& root) {
             utility::write_file_atomically(root / "data" / "applications" / "x.desktop", "x", 0755, "failed");
         },
         {"data/applications"}},
        {"the terms record", [](const fs::path&) { utility::accept_terms(); }, {"data/Norla"}},
        {"a revocation list cache file",
         [](const fs::path& root) { api::write_crl_file(root / "data" / "Norla" / "cache" / "crl" / "x.crl", "x"); },
         {"data/Norla", "data/Norla/cache", "data/Norla/cache/crl"}},
    };
    for (const writer_row& r : rows)
    {
        SCOPED_TRACE(r.what);
        testing_support::scratch_home scratch;
        fs::remove_all(scratch.norla());
        const umask_for_scope scope(0);
        r.write(scratch.root());
        for (const std::string& made : r.made)
        {
            ASSERT_TRUE(fs::is_directory(scratch.root() / made)) << made;
            EXPECT_EQ(mode_of(scratch.root() / made) & 022, 0u) << made;
        }
    }
}

// Found by hand: with "u:<other>:rwx" on the folder the mode's group bits show only the ACL's mask,
// the folder passed, and the other user swapped the launcher. Each row also tries that swap as the
// other user, so a refusal stands for a real way in and a pass for none.
TEST(shared_folders, an_access_acl_that_lets_another_user_write_is_refused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give folders to other users";
    if (!setfacl_available())
        GTEST_SKIP() << "setfacl (package acl) is not installed";
    testing_support::scratch_home scratch;
    const fs::path root = scratch.root();
    fs::permissions(root, fs::perms(0755));  // the scratch root starts private to root

    const struct
    {
        const char* what;
        const char* folder;    // made by me, below the scratch root
        gid_t group;           // its owning group
        mode_t mode;
        const char* acl;       // setfacl -m entries
        bool refused;
    } rows[] = {
        {"a named user may write", "named_user", me, 0755, "u:65533:rwx", true},
        {"a named group may write", "named_group", me, 0755, "g:65533:rwx", true},
        {"the owning group, another one, may write through its entry", "owning_group", other_user, 0755, "g::rwx,u:65534:rwx", true},
        {"a named user may only read", "read_only", me, 0755, "u:65533:r-x", false},
        {"the mask takes the named user's write away", "masked", me, 0755, "u:65533:rwx,m::r-x", false},
        {"sticky, as /tmp", "sticky", me, 01755, "u:65533:rwx", false},
        {"a named entry for me", "for_me", me, 0755, "u:65534:rwx", false},
        {"a named entry for root", "for_root", me, 0755, "u:0:rwx", false},
        {"a named entry for my private group", "for_my_group", me, 0755, "g:65534:rwx", false},
        // The mask shows as group write although the owning group may not write.
        {"another owning group that may only read, and an entry for me", "mask_only", other_user, 0755, "u:65534:rwx", false},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.what);
        make_folder(root / r.folder, me, r.group, r.mode, r.acl);
        EXPECT_EQ(can_swap(other_user, other_user, root / r.folder), r.refused ? "yes" : "no") << "the fixture";
        EXPECT_EQ(verdict(testing_support::private_passwd, testing_support::private_groups, root / r.folder / "Norla"),
                  r.refused ? shared_error : "");
    }

    // On a folder above mine: the other user can rename my folder away, launcher and all.
    make_folder(root / "above", me, me, 0755, "u:65533:rwx");
    make_folder(root / "above" / "mine", me, me, 0755);
    EXPECT_EQ(can_swap(other_user, other_user, root / "above"), "yes") << "the fixture";
    EXPECT_EQ(verdict(testing_support::private_passwd, testing_support::private_groups, root / "above" / "mine" / "Norla"),
              shared_error);
}

// Found by hand: with one "users" group for everyone, a second user of that primary group swapped
// the launcher in a group-writable folder. The group is trusted only as the user's private group,
// decided by its name and member list, never by listing every account.
TEST(shared_folders, the_primary_group_is_trusted_only_as_the_users_private_group)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give folders to other users";
    testing_support::scratch_home scratch;
    const fs::path root = scratch.root();
    fs::permissions(root, fs::perms(0755));
    make_folder(root / "group_open", me, me, 0775);
    make_folder(root / "closed", me, me, 0755);
    const bool acl = setfacl_available();
    if (acl)
        make_folder(root / "group_entry", me, me, 0755, "g:65534:rwx");

    const std::string mate = "norla-mate:x:65532:65534::/nonexistent:/usr/sbin/nologin\n";
    const struct
    {
        const char* what;
        std::string passwd, groups;
        bool trusted;
    } rows[] = {
        {"a private group", testing_support::private_passwd, testing_support::private_groups, true},
        {"a private group that lists only me", testing_support::private_passwd,
         "norla-me:x:65534:norla-me\nnorla-other:x:65533:\n", true},
        {"named like me, but another member is listed", testing_support::private_passwd,
         "norla-me:x:65534:norla-other\nnorla-other:x:65533:\n", false},
        {"one users group that a second user has as primary group too", testing_support::private_passwd + mate,
         "users:x:65534:\nnorla-other:x:65533:\n", false},
        {"a group with no entry", testing_support::private_passwd, "norla-other:x:65533:\n", false},
        {"a user with no entry", "root:x:0:0:root:/root:/bin/sh\n", testing_support::private_groups, false},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(verdict(r.passwd, r.groups, root / "group_open" / "Norla"), r.trusted ? "" : shared_error);
        if (acl)
        {
            EXPECT_EQ(verdict(r.passwd, r.groups, root / "group_entry" / "Norla"), r.trusted ? "" : shared_error);
        }
        EXPECT_EQ(verdict(r.passwd, r.groups, root / "closed" / "Norla"), "") << "no group write: nothing to trust";
    }
    EXPECT_EQ(can_swap(testing_support::group_mate, me, root / "group_open"), "yes")
        << "the fixture: a user who shares the primary group can swap files in a group-writable folder";
}
