// The folders the setup makes: never writable by the group or others, whatever the umask.
#include "api/http/crl_file.h"
#include "utility/file_writing.h"
#include "utility/folders.h"
#include "utility/records.h"

#include "support/scratch_home.h"

#include <gtest/gtest.h>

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
