// What a test puts at the log's name or folder: a FIFO, or a link that leads elsewhere. The start
// time is in the log's name, so the FIFOs and links go under every name of the next minute.
#pragma once

#include "support/scratch_home.h"

#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace testing_support
{
    inline std::vector<std::filesystem::path> log_names_from_now(const std::filesystem::path& logs, int seconds)
    {
        std::vector<std::filesystem::path> names;
        const std::time_t now = std::time(nullptr);
        for (std::time_t at = now; at < now + seconds; ++at)
        {
            std::tm local{};
            localtime_r(&at, &local);
            char name[64];
            std::strftime(name, sizeof name, "setup-norla_output_%Y%m%d_%H%M%S.log", &local);
            names.push_back(logs / name);
        }
        return names;
    }

    enum class log_hazard
    {
        fifo_at_the_file,
        link_at_the_file,
        link_as_the_folder,  // made by root in the suite, so even a link the link check would trust
    };

    inline const std::pair<const char*, log_hazard> log_hazards[] = {
        {"FIFO at the log file's name", log_hazard::fifo_at_the_file},
        {"link at the log file's name", log_hazard::link_at_the_file},
        {"link as the log folder", log_hazard::link_as_the_folder},
    };

    // A scratch home with the hazard in place; the links lead to `profile` (a file holding "kept")
    // and to `elsewhere` (an empty folder), which must stay as they are.
    struct log_hazard_home
    {
        explicit log_hazard_home(log_hazard hazard)
        {
            scratch_home::write(profile, "kept");
            std::filesystem::create_directories(elsewhere);
            if (hazard == log_hazard::link_as_the_folder)
            {
                std::filesystem::create_directory_symlink(elsewhere, logs);
                return;
            }
            std::filesystem::create_directories(logs);
            for (const auto& name : log_names_from_now(logs, 60))
                if (hazard == log_hazard::fifo_at_the_file)
                    mkfifo(name.c_str(), 0600);
                else
                    std::filesystem::create_symlink(profile, name);
        }

        bool untouched() const
        {
            return scratch_home::read(profile) == "kept" && std::filesystem::is_empty(elsewhere);
        }

        scratch_home home;
        const std::filesystem::path logs = home.norla() / "logs";
        const std::filesystem::path elsewhere = home.root() / "elsewhere";
        const std::filesystem::path profile = home.root() / "profile";
    };
}
