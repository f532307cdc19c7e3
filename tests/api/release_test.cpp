// The release record rules: each case changes one member of a valid record (or several, to show
// which rule is checked first) and names the sentence it must fail with, or "" when it must pass.
#include "api/release.h"

#include "api/sentences.h"
#include "utility/failure.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace
{
    using nlohmann::json;

    // The lower-case, 64-character form a valid record carries. It has to stand above the table of
    // cases: objects at namespace scope that are built at run time are set up in the order they
    // are written, and the table joins this text into its addresses.
    const std::string digest(64, 'a');

    json valid_record()
    {
        // The address repeats the digest, so a case about the form of the digest has to change url
        // along with sha256. Otherwise the mismatch between the two would be enough to explain the
        // refusal.
        return {{"kind", "launcher"},     {"state", "published"},
                {"version", "1.4.2"},     {"platform", "linux-x64"},
                {"sha256", digest},       {"url", "/downloads/releases/" + digest + ".bin"},
                {"size", 1000},           {"notes", "ignored"}};
    }

    constexpr char type_error[] = "type_error";  // the JSON library's own text

    struct release_case
    {
        const char* what;
        json changes;  // members to set; a null value removes the member
        // Compared with the whole text that outcome() gives back. It may also be the type_error
        // marker, which stands for an exception of the JSON library instead of a refusal by the
        // rules.
        const char* sentence;
    };

    // The record comes in by value, so the changes are made to a copy. As null means removal, a
    // case can't express a member that is present with the value null. For example, {{"kind",
    // nullptr}} erases kind and leaves the other seven members of the valid record alone.
    json apply(json record, const json& changes)
    {
        for (const auto& [name, value] : changes.items())
            if (value.is_null())
                record.erase(name);
            else
                record[name] = value;
        return record;
    }

    const std::string digest_63(63, 'a');
    const std::string upper_digest(64, 'A');
    const std::string mixed = "0a._+-Zz9";
    // One digit and 39 letters make 40 characters, the longest version that passes. The next
    // constant has one letter more and so must fail on its length alone.
    const std::string longest = "1" + std::string(39, 'x');
    const std::string too_long = "1" + std::string(40, 'x');

    // Cases with several changes fix the order of the checks: a bad platform is reported before a
    // bad address or size, but sha256 is converted to text earlier still, so a number there raises
    // the library's error even with a wrong platform. Sizes from 64 to 67108864 (64 * 1024 * 1024)
    // pass at both ends. The JSON type counts too: 1000.0 is refused although it is a whole
    // number, while the unsigned 4096u passes.
    const release_case cases[] = {
        {"the valid record", json::object(), ""},
        {"no kind", {{"kind", nullptr}}, sentence::bad_information},
        {"kind in another case", {{"kind", "Launcher"}}, sentence::bad_information},
        {"kind of another product", {{"kind", "server"}}, sentence::bad_information},
        {"state draft", {{"state", "draft"}}, sentence::bad_information},
        {"no state", {{"state", nullptr}}, sentence::bad_information},
        {"one-digit version", {{"version", "7"}}, ""},
        {"mixed version", {{"version", mixed}}, ""},
        {"40-character version", {{"version", longest}}, ""},
        {"41-character version", {{"version", too_long}}, sentence::bad_version},
        {"version starting with a letter", {{"version", "v1.0"}}, sentence::bad_version},
        {"version with a space", {{"version", "1.0 beta"}}, sentence::bad_version},
        {"version with a slash", {{"version", "1/../2"}}, sentence::bad_version},
        {"empty version", {{"version", ""}}, sentence::bad_version},
        {"missing version", {{"version", nullptr}}, sentence::bad_version},
        {"version given as a number", {{"version", 1.5}}, type_error},
        {"another processor", {{"platform", "linux-arm64"}}, sentence::other_platform},
        {"platform in another case", {{"platform", "Linux-x64"}}, sentence::other_platform},
        {"missing platform", {{"platform", nullptr}}, sentence::other_platform},
        {"platform wins over a bad address and size",
         {{"platform", "windows-x64"}, {"url", "https://elsewhere/x"}, {"size", 1}},
         sentence::other_platform},
        {"digest read before the platform check", {{"sha256", 5}, {"platform", "windows-x64"}}, type_error},
        {"upper-case digest", {{"sha256", upper_digest}, {"url", "/downloads/releases/" + upper_digest + ".bin"}}, sentence::bad_address},
        {"63-digit digest", {{"sha256", digest_63}, {"url", "/downloads/releases/" + digest_63 + ".bin"}}, sentence::bad_address},
        {"url with a host", {{"url", "https://localhost/downloads/releases/" + digest + ".bin"}}, sentence::bad_address},
        {"url with a query", {{"url", "/downloads/releases/" + digest + ".bin?x=1"}}, sentence::bad_address},
        {"url in another folder", {{"url", "/downloads/other/" + digest + ".bin"}}, sentence::bad_address},
        {"url of another digest", {{"url", "/downloads/releases/" + std::string(64, 'b') + ".bin"}}, sentence::bad_address},
        {"url climbing out", {{"url", "/downloads/releases/../" + digest + ".bin"}}, sentence::bad_address},
        {"missing url", {{"url", nullptr}}, sentence::bad_address},
        {"url given as a number", {{"url", 3}}, type_error},
        {"size 63", {{"size", 63}}, sentence::bad_size},
        {"size 64", {{"size", 64}}, ""},
        {"size 67108864", {{"size", 67108864}}, ""},
        {"size 67108865", {{"size", 67108865}}, sentence::bad_size},
        {"size as a float", {{"size", 1000.0}}, sentence::bad_size},
        {"size as a string", {{"size", "1000"}}, sentence::bad_size},
        {"size as a boolean", {{"size", true}}, sentence::bad_size},
        {"size -1", {{"size", -1}}, sentence::bad_size},
        {"size as unsigned", {{"size", 4096u}}, ""},
        {"missing size", {{"size", nullptr}}, sentence::bad_size},
    };

    // Turns the ways a check can end into one comparable text: empty for a pass, the sentence of a
    // failure, or the marker for a wrong JSON type. Another kind of exception is not caught here
    // and fails the test that called.
    std::string outcome(const json& record)
    {
        try
        {
            api::validate_release(record);
            return "";
        }
        catch (const utility::failure& error)
        {
            return error.what();
        }
        catch (const json::type_error&)
        {
            return type_error;
        }
    }
}

TEST(release, every_rule)
{
    for (const auto& c : cases)
        EXPECT_EQ(outcome(apply(valid_record(), c.changes)), c.sentence) << c.what;
}

TEST(release, record_that_is_not_an_object)
{
    // The array holds a complete valid record, so it shows that a wrapped record is not unpacked.
    for (const json& record : {json("launcher"), json(3), json::array({valid_record()}), json(nullptr)})
        EXPECT_EQ(outcome(record), sentence::no_release) << record.dump();
    // An empty object reads its kind as empty.
    EXPECT_EQ(outcome(json::object()), sentence::bad_information);
}

TEST(release, type_error_text_reaches_the_user)
{
    try
    {
        api::validate_release(apply(valid_record(), {{"kind", 1}}));
        FAIL() << "a numeric kind passed";
    }
    catch (const json::type_error& error)
    {
        // Only a part of the message is looked for, because the library puts its own error number
        // and prefix around it.
        EXPECT_NE(std::string(error.what()).find("must be string"), std::string::npos) << error.what();
    }
}
