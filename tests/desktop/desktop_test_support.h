// Helpers shared by the desktop-integration tests: failure sentences as values, folder listings,
// a stand-in program on PATH and a capture of the log.
#pragma once

#include "api/failure_text.h"
#include "core/child_process.h"
#include "support/log_capture.h"
#include "support/scratch_home.h"
#include "utility/failure.h"
#include "utility/logger.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace desktop_testing
{
    namespace fs = std::filesystem;

    using testing_support::sentence_of;

    using testing_support::nobody;

    // Hands the tree to nobody, so that a child process running as nobody meets its permission bits.
    inline void give_to_nobody(const fs::path& root)
    {
        if (lchown(root.c_str(), nobody, nobody) != 0)
            throw std::runtime_error("lchown failed");
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (lchown(entry.path().c_str(), nobody, nobody) != 0)
                throw std::runtime_error("lchown failed");
    }

    // Runs the step as the user nobody in a child process (root ignores permission bits) and gives
    // the failure sentence it threw, or an empty text. Needs root to switch users.
    template <typename step>
    std::string sentence_as_nobody(step&& run)
    {
        return testing_support::run_as_nobody([&] { return sentence_of(run); });
    }

    // Every path below the folder, relative to it (links are listed, not followed).
    inline std::set<std::string> tree_of(const fs::path& folder)
    {
        std::set<std::string> found;
        std::error_code error;
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            found.insert(fs::relative(it->path(), folder).native());
        return found;
    }


    inline void write_file(const fs::path& path, const std::string& bytes, fs::perms mode = fs::perms(0644))
    {
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        out.close();
        if (!out)
            throw std::runtime_error("could not write " + path.string());
        fs::permissions(path, mode);
    }

    inline unsigned mode_of(const fs::path& path)
    {
        struct stat info{};
        if (stat(path.c_str(), &info) != 0)
            return 0;
        return info.st_mode & 07777;
    }

    // Puts the folder alone on PATH while the object lives.
    class path_override
    {
    public:
        explicit path_override(const fs::path& folder)
        {
            if (const char* value = std::getenv("PATH"))
                saved_ = value;
            setenv("PATH", folder.c_str(), 1);
        }
        ~path_override()
        {
            if (saved_)
                setenv("PATH", saved_->c_str(), 1);
            else
                unsetenv("PATH");
        }
        path_override(const path_override&) = delete;
        path_override& operator=(const path_override&) = delete;

    private:
        std::optional<std::string> saved_;
    };

    // A stand-in for update-desktop-database, alone on PATH while the object lives: after sleeping
    // `delay` seconds it appends its arguments, and where its standard output and error lead, to record().
    class database_stand_in
    {
    public:
        explicit database_stand_in(const fs::path& root, const char* delay = "0")
            : tools_(root / "tools"), record_(root / "refreshes.txt"), path_(tools_)
        {
            write_file(tool(),
                       std::string("#!/bin/sh\n/bin/sleep ") + delay + "\n" +
                           "out=$(/bin/readlink /proc/$$/fd/1); err=$(/bin/readlink /proc/$$/fd/2)\n"
                           "{ echo \"args=$*\"; echo \"out=$out\"; echo \"err=$err\"; } >> '" +
                           record_.native() + "'\n",
                       fs::perms(0755));
        }

        fs::path tool() const { return tools_ / "update-desktop-database"; }
        const fs::path& record() const { return record_; }
        bool ran() const { return fs::exists(record_); }

        // What one run on the applications folder of this data folder leaves in the record.
        static std::string one_run_for(const fs::path& data)
        {
            return "args=" + (data / "applications").native() + "\nout=/dev/null\nerr=/dev/null\n";
        }

    private:
        fs::path tools_;
        fs::path record_;
        path_override path_;
    };

    using testing_support::log_capture;
}
