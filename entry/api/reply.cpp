#include "api/reply.h"

#include "utility/wipe.h"

#include <vector>

namespace api
{
    std::string string_member(const nlohmann::json& object, const char* name)
    {
        const auto found = object.find(name);
        if (found == object.end())
            return {};
        return found->get<std::string>();
    }

    // A walk with a list of its own rather than recursion: a reply within its 64 KiB limit can nest
    // 32,768 levels deep, more than one stack frame a level leaves room for on a worker's stack.
    void wipe_json(nlohmann::json& value) noexcept
    {
        std::vector<nlohmann::json*> pending{&value};
        while (!pending.empty())
        {
            nlohmann::json& item = *pending.back();
            pending.pop_back();
            if (item.is_string())
            {
                utility::wipe(item.get_ref<std::string&>());
            }
            else if (item.is_structured())
                for (auto& inner : item)
                    pending.push_back(&inner);
        }
    }
}
