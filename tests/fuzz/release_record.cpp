// Release records as the service may send them: any JSON value either passes every rule or fails
// with one of the release sentences or the JSON library's type error; nothing else may escape.
#include "api/release.h"
#include "fuzz/fuzz_target.h"
#include "utility/failure.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const nlohmann::json record = nlohmann::json::parse(fuzz::text_of(data, size), nullptr, false, false);
    if (record.is_discarded())
        return 0;
    try
    {
        api::validate_release(record);
    }
    catch (const utility::failure&)
    {
        return 0;
    }
    catch (const nlohmann::json::type_error&)
    {
        return 0;
    }
    const auto sha256 = record["sha256"].get<std::string>();
    fuzz::check(sha256.size() == 64, "a passed digest has 64 digits");
    fuzz::check(record["url"] == "/downloads/releases/" + sha256 + ".bin", "a passed address is the digest's");
    const auto bytes = record["size"].get<std::uint64_t>();
    fuzz::check(bytes >= api::release_min_bytes && bytes <= api::release_max_bytes, "a passed size is in bounds");
    return 0;
}
