// The service's JSON replies (the release query and the approval's start and poll): bodies are read
// the way the request layer reads them and their members the way the approval reads them; wiping a
// reply must leave no byte of any string it holds, however deeply nested.
#include "api/reply.h"
#include "fuzz/fuzz_target.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace
{
    constexpr const char* members[] = {"code",   "status", "release",      "id",   "pollToken",
                                       "userCode", "downloadToken", "uuid", "name", "refreshToken"};

    // Without recursion, as replies may nest deeper than a stack holds.
    bool all_wiped(const nlohmann::json& value)
    {
        std::vector<const nlohmann::json*> pending{&value};
        while (!pending.empty())
        {
            const nlohmann::json& item = *pending.back();
            pending.pop_back();
            if (item.is_string())
            {
                const auto& text = item.get_ref<const std::string&>();
                if (!std::all_of(text.begin(), text.end(), [](char c) { return c == '\0'; }))
                    return false;
            }
            else if (item.is_structured())
                for (const auto& inner : item)
                    pending.push_back(&inner);
        }
        return true;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string body = fuzz::text_of(data, size);
    nlohmann::json reply = nlohmann::json::parse(body.begin(), body.end(), nullptr, false, false);
    if (reply.is_object())
        for (const char* name : members)
        {
            try
            {
                (void)api::string_member(reply, name);
            }
            catch (const nlohmann::json::type_error&)
            {
                // A member of another type: the user sees the library's text.
            }
        }
    api::wipe_json(reply);
    fuzz::check(all_wiped(reply), "every string of the reply is wiped");
    return 0;
}
