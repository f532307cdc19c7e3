#include "api/release.h"

#include "api/reply.h"
#include "utility/failure.h"

#include <regex>

namespace api
{
    namespace
    {
        // Whole-string matches on the UTF-8 bytes; compiled once and only read afterwards.
        const std::regex version_form("[0-9][A-Za-z0-9._+-]{0,39}");
        const std::regex digest_form("[a-f0-9]{64}");

        constexpr char no_release[] = "No compatible release has been published yet.";
        constexpr char bad_information[] = "Invalid release information.";
        constexpr char bad_address[] = "Invalid release address.";
        constexpr char bad_size[] = "Invalid release size.";
    }

    void validate_release(const nlohmann::json& record)
    {
        utility::ensure(record.is_object(), no_release);
        // The reads follow this order so that a member of the wrong type fails where the service
        // expects it to.
        utility::ensure(string_member(record, "kind") == "launcher", bad_information);
        utility::ensure(string_member(record, "state") == "published", bad_information);
        utility::ensure(std::regex_match(string_member(record, "version"), version_form), "Invalid release version.");
        const std::string digest = string_member(record, "sha256");
        utility::ensure(string_member(record, "platform") == "linux-x64",
                        "The server offered a launcher for another platform.");
        utility::ensure(std::regex_match(digest, digest_form), bad_address);
        utility::ensure(string_member(record, "url") == "/downloads/releases/" + digest + ".bin", bad_address);

        const auto size = record.find("size");
        utility::ensure(size != record.end() && size->is_number_integer(), bad_size);
        // A negative integer wraps to a huge value here and fails the upper bound.
        const auto bytes = size->get<std::uint64_t>();
        utility::ensure(bytes >= release_min_bytes && bytes <= release_max_bytes, bad_size);
    }
}
