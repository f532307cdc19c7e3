// The fuzz targets' driver in builds without libFuzzer: runs the target once over every file given,
// or every file inside each folder given, in name order. A folder without inputs is an error, so a
// lost corpus does not pass as a clean run.
#include "fuzz/fuzz_target.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace
{
    namespace fs = std::filesystem;

    std::vector<fs::path> inputs_of(const fs::path& given)
    {
        if (!fs::is_directory(given))
            return {given};
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(given))
            if (entry.is_regular_file())
                found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        return found;
    }

    bool run_one(const fs::path& input)
    {
        std::ifstream in(input, std::ios::binary);
        if (!in)
        {
            std::fprintf(stderr, "cannot read %s\n", input.c_str());
            return false;
        }
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::fprintf(stderr, "input %s (%zu bytes)\n", input.c_str(), bytes.size());
        // A copy of exactly the input's size, as libFuzzer gives, so ASan sees a read past its end.
        std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
        LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
        return true;
    }
}

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::size_t ran = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::vector<fs::path> inputs = inputs_of(argv[i]);
        if (inputs.empty())
        {
            std::fprintf(stderr, "no inputs in %s\n", argv[i]);
            return 1;
        }
        for (const fs::path& input : inputs)
        {
            if (!run_one(input))
                return 1;
            ++ran;
        }
    }
    std::fprintf(stderr, "ran %zu inputs\n", ran);
    return ran == 0 ? 1 : 0;
}
