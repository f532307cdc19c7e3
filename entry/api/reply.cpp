#include "api/reply.h"

#include <cstring>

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
            auto& text = value.get_ref<std::string&>();
            explicit_bzero(text.data(), text.size());
            return;
        }
        if (value.is_structured())
            for (auto& item : value)
                wipe_json(item);
    }
}
