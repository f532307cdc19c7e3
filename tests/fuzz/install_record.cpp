// The installation record as the window and the uninstaller read it: any content gives either an
// absolute folder other than the root or the one sentence about an invalid record.
#include "fuzz/fuzz_target.h"
#include "fuzz/scratch_file.h"
#include "utility/failure.h"
#include "utility/layout.h"
#include "utility/records.h"

#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The record lives at <data>/Norla/install.json, so the data folder is the scratch folder.
    setenv("XDG_DATA_HOME", fuzz::scratch_folder().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::write_file(utility::install_record_path(), data, size);
    try
    {
        const std::filesystem::path location = utility::read_saved_location();
        fuzz::check(location.is_absolute(), "an absolute folder");
        fuzz::check(location != location.root_path(), "not the root");
        fuzz::check(location.native().find('\0') == std::string::npos, "no NUL in the folder");
    }
    catch (const utility::failure& error)
    {
        fuzz::check(std::strcmp(error.what(), "Norla's saved installation folder is invalid.") == 0,
                    "the invalid-record sentence");
    }
    return 0;
}
