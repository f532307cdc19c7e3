// A private folder for the targets whose parser reads a file: each input is written to one file
// there before the parser runs.
#pragma once

#include "fuzz/fuzz_target.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz
{
    // Made once per process under the temporary folder, removed at exit.
    inline const std::filesystem::path& scratch_folder()
    {
        static const struct folder
        {
            std::filesystem::path path;
            folder()
            {
                std::string pattern = (std::filesystem::temp_directory_path() / "norla-fuzz-XXXXXX").string();
                check(mkdtemp(pattern.data()) != nullptr, "a scratch folder");
                path = pattern;
            }
            ~folder()
            {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        } made;
        return made.path;
    }

    inline void write_file(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size)
    {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.close();
        check(out.good(), "the input is written");
    }
}
