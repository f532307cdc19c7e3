#include "utility/temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace utility
{
    temporary_file::~temporary_file()
    {
        if (dismissed_ || !file_)
            return;
        // Another entry put under the name meanwhile is not ours to remove.
        struct stat made{};
        struct stat named{};
        if (::fstat(file_.get(), &made) == 0 &&
            ::fstatat(folder_, name().c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && made.st_dev == named.st_dev &&
            made.st_ino == named.st_ino)
            ::unlinkat(folder_, name().c_str(), 0);
    }
}
