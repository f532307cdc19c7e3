// A file of the network test kit's namespace (/etc/hosts, /etc/resolv.conf) replaced by a text of
// the test's own while this lives: the text is written to a file of this process under /tmp (other
// runs share /tmp) and bind-mounted over the original. Needs that namespace (root, own mounts).
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace dns_tests
{
    class bound_file
    {
    public:
        // `name` tells this file from the other replacements; `refusal` is thrown when the mount fails.
        bound_file(const char* original, const std::string& name, const std::string& text, const char* refusal)
            : original_(original),
              path_(std::filesystem::temp_directory_path() / ("norla-" + name + "-" + std::to_string(::getpid())))
        {
            std::ofstream(path_) << text;
            if (::mount(path_.c_str(), original_, nullptr, MS_BIND, nullptr) != 0)
            {
                std::filesystem::remove(path_);
                throw std::runtime_error(refusal);
            }
        }
        ~bound_file()
        {
            ::umount2(original_, 0);
            std::filesystem::remove(path_);
        }
        bound_file(const bound_file&) = delete;
        bound_file& operator=(const bound_file&) = delete;

    private:
        const char* original_;
        std::filesystem::path path_;
    };
}
