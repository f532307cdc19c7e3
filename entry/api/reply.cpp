#include "api/reply.h"

#include "utility/wipe.h"

namespace api
{
    std::string string_member(const nlohmann::json& object, const char* name)
    {
        const auto found = object.find(name);
        if (found == object.end())
            return {};
        return found->get<std::string>();
    }

    void wipe_json(nlohmann::json& value) noexcept
    {
        if (value.is_string())
        {
            utility::wipe(value.get_ref<std::string&>());
            return;
        }
        if (value.is_structured())
            for (auto& item : value)
                wipe_json(item);
    }
}
