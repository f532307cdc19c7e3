#include "config/config.h"

#include "utility/layout.h"
#include "utility/logger.h"
#include "utility/small_file.h"
#include "utility/text.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <system_error>

namespace config
{
    namespace
    {
        using json = nlohmann::json;

        constexpr std::uintmax_t settings_limit_bytes = 16384;

        // Never freed: the window may still read the switches while static objects are destroyed.
        c_settings* const the_settings = new c_settings;

        const json* member(const json& object, const char* key)
        {
            const auto found = object.find(key);
            return found == object.end() ? nullptr : &*found;
        }

        // Only JSON integers (signed or unsigned, never a float) inside both bounds.
        std::optional<int> integer_in_range(const json& object, const char* key, int low, int high)
        {
            const json* value = member(object, key);
            if (!value || !value->is_number_integer())
                return std::nullopt;
            // An unsigned value above every bound would not fit the signed comparison below.
            if (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(high))
                return std::nullopt;
            const auto number = value->get<std::int64_t>();
            if (number < low || number > high)
                return std::nullopt;
            return static_cast<int>(number);
        }

        void take_switch(const json& object, const char* key, bool& field)
        {
            const json* value = member(object, key);
            if (value && value->is_boolean())
                field = value->get<bool>();
        }

        void take_integer(const json& object, const char* key, int low, int high, int& field)
        {
            if (const auto number = integer_in_range(object, key, low, high))
                field = *number;
        }

        // An absolute path of valid UTF-8 without NUL. The path is built from the checked UTF-8 text
        // itself: building it from wide text would go through the C locale and throw on any
        // non-ASCII folder name, losing the whole file.
        void take_folder(const json& object, const char* key, std::filesystem::path& field)
        {
            const json* value = member(object, key);
            if (!value || !value->is_string())
                return;
            const std::string& text = value->get_ref<const std::string&>();
            if (text.empty() || text.find('\0') != std::string::npos || utility::to_wide_or_empty(text).empty())
                return;
            std::filesystem::path path(text);
            if (path.is_absolute())
                field = std::move(path);
        }

        void take_values(const json& object, c_settings& into)
        {
            take_switch(object, "animations", into.animations);
            take_switch(object, "effects", into.effects);
            take_switch(object, "tooltips", into.tooltips);
            if (const auto downloads = integer_in_range(object, "downloads", 1, 6))
                into.downloads.exchange(*downloads);
            take_integer(object, "priority", 0, 4, into.priority);
            take_integer(object, "cores", 0, 4096, into.cores);
            take_switch(object, "auto_login", into.auto_login);
            take_switch(object, "discord", into.discord);
            take_integer(object, "memory", 1024, 16384, into.memory);
            take_integer(object, "width", 640, 7680, into.width);
            take_integer(object, "height", 480, 4320, into.height);
            if (const json* source = member(object, "source");
                source && source->is_string() && (*source == "CurseForge" || *source == "Modrinth"))
                into.source = source->get<std::string>();
            take_folder(object, "folder", into.folder);
            take_folder(object, "storage", into.storage);
        }
    }

    c_settings* const settings = the_settings;

    void c_settings::reset()
    {
        animations = true;
        effects = true;
        tooltips = true;
        downloads.exchange(6);
        priority = 0;
        cores = 1;
        auto_login = true;
        discord = true;
        memory = 4096;
        width = 1280;
        height = 720;
        source = "CurseForge";
        folder.clear();
        storage.clear();
    }

    void c_settings::load()
    {
        reset();
        try
        {
            if (const char* home = std::getenv("HOME"); home && home[0] == '/')
                game_folder = std::filesystem::path(home) / ".minecraft";
            if (settings_file.empty())
                settings_file = utility::data_home() / "Norla" / "settings.json";

            // Missing, not a regular file, no access or too large: the defaults stand, silently.
            std::error_code error;
            const std::uintmax_t size = std::filesystem::file_size(settings_file, error);
            if (error || size > settings_limit_bytes)
                return;
            const std::optional<std::string> text = utility::read_small_file(settings_file, settings_limit_bytes);
            if (!text)
                return;

            // Strict: no comments, nothing but white space after the value.
            const json object = json::parse(*text, nullptr, true, false);
            if (object.is_object())
                take_values(object, *this);
        }
        catch (...)
        {
            utility::report_exception(*utility::global_logger);
        }
    }
}
