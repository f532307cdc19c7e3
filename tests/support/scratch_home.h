// A fresh temporary home for one test: HOME and XDG_DATA_HOME point into it while the object lives,
// and the tree is removed afterwards. The real home is never touched.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testing_support
{
    // Makes a uniquely named folder in the system's temporary directory, sets both variables to
    // paths inside it, and undoes this on destruction. The old values wait in optionals that
    // save() fills and restore() reads. The environment belongs to the whole process, so objects
    // that overlap must end in reverse order. The static write() and read() take any path, not
    // just those below root().
    class scratch_home
    {
    public:
        scratch_home()
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "norla-test-XXXXXX").string();
            if (!mkdtemp(pattern.data()))
                throw std::runtime_error("mkdtemp failed");
            // mkdtemp has put the real name in place of the X's. data() builds on root_, so this
            // must come before the folders are made.
            root_ = pattern;
            std::filesystem::create_directories(data() / "Norla");
            save("HOME", saved_home_);
            save("XDG_DATA_HOME", saved_data_);
            // The environment changes last, so a throw from the steps above leaves it as it was.
            setenv("HOME", (root_ / "home").c_str(), 1);
            setenv("XDG_DATA_HOME", data().c_str(), 1);
        }

        ~scratch_home()
        {
            restore("HOME", saved_home_);
            restore("XDG_DATA_HOME", saved_data_);
            // With an error code, a failed removal does not throw out of the destructor.
            std::error_code ignored;
            std::filesystem::remove_all(root_, ignored);
        }

        scratch_home(const scratch_home&) = delete;
        scratch_home& operator=(const scratch_home&) = delete;

        const std::filesystem::path& root() const { return root_; }
        std::filesystem::path data() const { return root_ / "data"; }
        std::filesystem::path norla() const { return data() / "Norla"; }

        // Writes the bytes exactly (binary), creating the parent folders.
        static void write(const std::filesystem::path& path, const std::string& bytes)
        {
            std::filesystem::create_directories(path.parent_path());
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            if (!out)
                throw std::runtime_error("could not write " + path.string());
        }

        static std::string read(const std::filesystem::path& path)
        {
            // A file that cannot be opened reads as an empty string.
            std::ifstream in(path, std::ios::binary);
            return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        }

    private:
        static void save(const char* name, std::optional<std::string>& slot)
        {
            if (const char* value = std::getenv(name))
                slot = value;
        }

        static void restore(const char* name, const std::optional<std::string>& slot)
        {
            // An empty slot means the variable was not set, which differs from set to an empty
            // value.
            if (slot)
                setenv(name, slot->c_str(), 1);
            else
                unsetenv(name);
        }

        std::filesystem::path root_;
        std::optional<std::string> saved_home_;
        std::optional<std::string> saved_data_;
    };
}
