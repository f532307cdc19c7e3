#include "startup.h"

#include "utility/failure.h"
#include "utility/file_io.h"
#include "utility/file_writing.h"
#include "utility/folders.h"
#include "utility/layout.h"
#include "utility/logger.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

bool is_psn_argument(std::string_view argument)
{
    return argument.size() > 4 && argument.substr(0, 5) == "-psn_";
}

bool uninstall_mode_from(int argc, const char* const* argv)
{
    std::vector<std::string_view> arguments(argv, argv + std::max(argc, 0));
    std::erase_if(arguments, is_psn_argument);
    if (arguments.size() == 1)
        return false;
    if (arguments.size() == 2 && arguments[1] == "--uninstall")
        return true;
    throw utility::failure("Unsupported setup arguments.");
}

namespace
{
    // The log file opened for appending inside the open log folder, or null. It is never followed
    // through a link and never waited on: a FIFO under its name would block the start before the
    // window, so anything but a plain file turns the log off.
    std::FILE* open_append_only(int folder, const char* name)
    {
        utility::unique_fd fd(
            ::openat(folder, name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
        struct stat info{};
        if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
            return nullptr;
        ::fcntl(fd.get(), F_SETFL, O_APPEND);  // writes to a plain file then wait as usual
        std::FILE* file = ::fdopen(fd.get(), "a");
        if (file)
            fd.release();
        return file;
    }

    // The log folder, opened without following a link: the folder itself is never a link, whoever
    // made it, since the log belongs beside the records. Checked through the descriptor, and the log
    // is then created through it, so another process of the user that swaps the folder for a link
    // after a check by name cannot have the log created behind the link. Invalid when it is no folder.
    utility::unique_fd open_log_folder(const std::filesystem::path& logs)
    {
        utility::unique_fd folder(::open(logs.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info{};
        if (folder && (::fstat(folder.get(), &info) != 0 || !S_ISDIR(info.st_mode)))
            folder.reset();
        return folder;
    }
}

void open_log_file()
{
    utility::unique_fd folder;
    try
    {
        // A log folder reached through a link could put the log anywhere: checked before it is
        // created (nothing is made through a link) and after (nothing raced in).
        const std::filesystem::path logs = utility::checked_path(utility::data_home() / "Norla" / "logs");
        std::error_code ignored;
        utility::create_folders(logs, ignored);
        utility::reject_links(logs);
        folder = open_log_folder(logs);
    }
    catch (const std::exception&)
    {
        return;  // no home folder, or a link on the way: the setup runs without a log
    }
    if (!folder)
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[4096];
    const int length = std::snprintf(name, sizeof name, "%snorla_output_%04d%02d%02d_%02d%02d%02d.log", "setup-",
                                     local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                     local.tm_min, local.tm_sec);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof name)
        return;
    // Close-on-exec, so the launcher, the browser and update-desktop-database do not inherit it.
    std::FILE* file = open_append_only(folder.get(), name);
    std::lock_guard lock(utility::global_logger->mutex);
    utility::global_logger->file = file;
    utility::global_logger->enabled = file != nullptr;
}

instance_guard::instance_guard()
{
    const std::string name = "lol.farwhist.setup." + std::to_string(getuid());
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // sun_path[0] stays 0: the name is abstract, and vanishes with the last descriptor.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    socket_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    utility::ensure(bool(socket_), "Norla Setup is already open.");
    const auto length = static_cast<socklen_t>(sizeof address.sun_family + 1 + name.size());
    if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0)
    {
        socket_.reset();
        throw utility::failure("Norla Setup is already open.");
    }
}
