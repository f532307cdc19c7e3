// A home whose name is not ASCII, as many users' are: HOME is <scratch>/zoë and XDG_DATA_HOME is
// unset, so the data folder, the default install folder and the records all lie under "zoë". The
// locale stays as the tests run (C), where a path's wide conversion throws for such names. The
// scratch home puts both variables back when it goes.
#pragma once

#include "support/scratch_home.h"

#include <cstdlib>
#include <filesystem>

namespace e2e
{
    struct accented_home
    {
        explicit accented_home(const testing_support::scratch_home& scratch) : path(scratch.root() / "zo\xC3\xAB")
        {
            std::filesystem::create_directories(path);
            setenv("HOME", path.c_str(), 1);
            unsetenv("XDG_DATA_HOME");
        }

        std::filesystem::path path;
    };
}
