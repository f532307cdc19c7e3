// Registering an installation in a folder of any name and reading it back: either the record names
// the canonical folder and reads back as it, or registering fails with one of its own sentences and
// leaves the record as it was. Nothing else may escape (a JSON library error once did, for a name
// that is not UTF-8).
#include "fuzz/fuzz_target.h"
#include "fuzz/scratch_file.h"
#include "utility/failure.h"
#include "utility/layout.h"
#include "utility/records.h"

#include <cstring>

namespace
{
    namespace fs = std::filesystem;

    // A single folder name: no slash, no NUL, not "." or "..", within the file system's limit.
    std::string folder_name(const std::uint8_t* data, std::size_t size)
    {
        std::string name;
        for (std::size_t i = 0; i < size && name.size() < 255; ++i)
            if (data[i] != '/' && data[i] != '\0')
                name += static_cast<char>(data[i]);
        return name == "." || name == ".." ? std::string() : name;
    }

    bool is_registering_sentence(const char* text)
    {
        for (const char* sentence : {"Could not register Norla.", "Invalid text in the server response.",
                                     "Could not install Norla in your user folder."})
            if (std::strcmp(text, sentence) == 0)
                return true;
        return false;
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("XDG_DATA_HOME", (fuzz::scratch_folder() / "data").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string name = folder_name(data, size);
    if (name.empty())
        return 0;
    const fs::path folder = fuzz::scratch_folder() / "folders" / name;
    fs::create_directories(folder);
    const fs::path record = utility::install_record_path();
    std::error_code ignored;
    fs::remove(record, ignored);
    try
    {
        utility::register_installation(folder, L"1.0");
        fuzz::check(utility::read_saved_location() == fs::canonical(folder), "the record reads back as the folder");
    }
    catch (const utility::failure& error)
    {
        fuzz::check(is_registering_sentence(error.what()), "one of the registering sentences");
        fuzz::check(!fs::exists(record), "a failed registration writes no record");
    }
    fs::remove(folder, ignored);
    return 0;
}
