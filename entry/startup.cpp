#include "startup.h"

#include "utility/failure.h"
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

#include <sys/socket.h>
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

void open_log_file()
{
    std::string prefix;
    try
    {
        const std::filesystem::path logs = utility::data_home() / "Norla" / "logs";
        std::error_code ignored;
        std::filesystem::create_directories(logs, ignored);
        prefix = (logs / "setup-").string();
    }
    catch (const std::exception&)
    {
        return;  // no home folder: the setup runs without a log
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[4096];
    const int length = std::snprintf(name, sizeof name, "%snorla_output_%04d%02d%02d_%02d%02d%02d.log", prefix.c_str(),
                                     local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                     local.tm_min, local.tm_sec);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof name)
        return;
    // "e": close-on-exec, so the launcher, the browser and update-desktop-database do not inherit it.
    std::FILE* file = std::fopen(name, "ae");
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
    socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    utility::ensure(socket_ >= 0, "Norla Setup is already open.");
    const auto length = static_cast<socklen_t>(sizeof address.sun_family + 1 + name.size());
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), length) != 0)
    {
        ::close(socket_);
        socket_ = -1;
        throw utility::failure("Norla Setup is already open.");
    }
}

instance_guard::~instance_guard()
{
    if (socket_ >= 0)
        ::close(socket_);
}
