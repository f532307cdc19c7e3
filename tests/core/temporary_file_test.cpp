/*
 * Checks what a temporary_file deletes when its scope ends, on real files in a scratch home. The
 * folder is opened first and its descriptor handed to the object; a file made through that same
 * descriptor is then adopted. The tests change the folder or its contents before the closing
 * brace, and look at what is left after it. The descriptor is declared outside that inner scope,
 * so it is still open when the destructor runs.
 */
#include "utility/temporary_file.h"

#include "support/scratch_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>

namespace fs = std::filesystem;
using testing_support::scratch_home;

namespace
{
    utility::unique_fd open_folder(const fs::path& folder)
    {
        // An O_PATH descriptor cannot be used to read the folder, but it serves as the base for
        // openat and stays with the folder when that is renamed. O_DIRECTORY refuses anything that
        // is not a folder.
        return utility::unique_fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }

    utility::unique_fd make(int folder, const char* name)
    {
        // O_EXCL makes the call fail when the name is already taken, so a valid descriptor here
        // belongs to a file this call created.
        return utility::unique_fd(::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    }
}

// It removes the file it was handed from the folder it holds, and nothing else: not a file it did
// not make, not what took the name meanwhile, nothing once dismissed, and never by the folder's path.
TEST(temporary_file, removes_only_its_own_file_from_its_own_folder)
{
    const struct
    {
        const char* what;
        bool adopted;
        std::function<void(const fs::path& folder)> meanwhile;
        bool dismissed;
        bool file_left;  // something named like the file stays in the held folder
    } cases[] = {
        {"made and failed", true, [](const fs::path&) {}, false, false},
        {"made and dismissed", true, [](const fs::path&) {}, true, true},
        {"never made here", false, [](const fs::path& folder) { scratch_home::write(folder / "t.tmp", "theirs"); },
         false, true},
        {"its name taken by another file",
         true,
         [](const fs::path& folder) {
             // The adopted file lives on as "aside" while a different file sits under its name.
             // Deleting by name alone would remove the wrong one.
             fs::rename(folder / "t.tmp", folder / "aside");
             scratch_home::write(folder / "t.tmp", "theirs");
         },
         false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        scratch_home home;
        const fs::path folder = home.root() / "Norla";
        fs::create_directories(folder);
        const utility::unique_fd held = open_folder(folder);
        ASSERT_TRUE(held);
        {
            utility::temporary_file file(held.get(), folder / "t.tmp");
            // Without adopt the object knows the name t.tmp but has no file of its own, so the
            // file that the "never made here" case writes must survive.
            if (c.adopted)
                file.adopt(make(held.get(), "t.tmp"));
            c.meanwhile(folder);
            if (c.dismissed)
                file.dismiss();
        }
        EXPECT_EQ(fs::exists(folder / "t.tmp"), c.file_left);
    }
}

TEST(temporary_file, a_moved_folder_is_cleared_where_it_went_not_at_its_old_path)
{
    scratch_home home;
    const fs::path folder = home.root() / "Norla";
    fs::create_directories(folder);
    const utility::unique_fd held = open_folder(folder);
    {
        utility::temporary_file file(held.get(), folder / "t.tmp");
        file.adopt(make(held.get(), "t.tmp"));
        // The descriptor follows the folder to "moved", and the old path then gets a new folder
        // with a file of the same name. A delete by full path would hit that new file and leave
        // the adopted one behind.
        fs::rename(folder, home.root() / "moved");
        fs::create_directories(folder);
        scratch_home::write(folder / "t.tmp", "a new file at the old path");
    }
    EXPECT_FALSE(fs::exists(home.root() / "moved" / "t.tmp"));
    EXPECT_EQ(scratch_home::read(folder / "t.tmp"), "a new file at the old path");
}
