#include "utility/records.h"

#include "config/build_settings.h"
#include "utility/failure.h"
#include "utility/file_writing.h"
#include "utility/layout.h"
#include "utility/small_file.h"
#include "utility/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <optional>
#include <system_error>

#include <sys/stat.h>

namespace utility
{
    namespace fs = std::filesystem;

    namespace
    {
        constexpr std::uintmax_t install_record_limit_bytes = 4096;

        constexpr char invalid_location[] = "Norla's saved installation folder is invalid.";

        // The record's "location" text, or an empty text for any defect of the file: the caller turns
        // an empty text into the one sentence about an invalid record.
        std::string saved_location_text(const fs::path& record)
        {
            try
            {
                ensure(fs::is_regular_file(record) && fs::file_size(record) <= install_record_limit_bytes,
                       invalid_location);
                const std::optional<std::string> text = read_small_file(record, install_record_limit_bytes);
                ensure(text.has_value(), invalid_location);

                const nlohmann::json value = nlohmann::json::parse(*text, nullptr, true, false);
                if (!value.is_object())
                    return {};
                const auto location = value.find("location");
                return location == value.end() ? std::string() : location->get<std::string>();
            }
            catch (...)
            {
                return {};
            }
        }
    }

    void register_installation(const fs::path& folder, const std::wstring& version)
    {
        std::error_code error;
        const fs::path canonical = fs::canonical(folder, error);
        ensure(!error, "Could not register Norla.");

        // A folder name that is not UTF-8 cannot be recorded faithfully, so it fails with the
        // sentence of every other text that is not UTF-8, not with the JSON library's own wording.
        ensure(recordable_location(canonical.native()), invalid_text_sentence);

        nlohmann::json record = nlohmann::json::object();
        record["location"] = canonical.native();
        record["version"] = to_utf8(version);
        std::string text;
        try
        {
            text = record.dump(4, ' ', false, nlohmann::json::error_handler_t::strict);
        }
        catch (const nlohmann::json::type_error&)
        {
            throw failure(invalid_text_sentence);
        }

        write_file_atomically(install_record_path(), text, 0644, "Could not register Norla.");
    }

    bool recordable_location(const std::string& text)
    {
        if (text.find('\0') != std::string::npos)
            return false;
        const std::wstring wide = to_wide_or_empty(text);
        if (wide.empty() != text.empty())
            return false;  // not UTF-8 at all
        // The decoder takes encoded surrogates (ED A0 80 and the like); strict JSON text does not.
        return std::none_of(wide.begin(), wide.end(), [](wchar_t c) { return c >= 0xD800 && c <= 0xDFFF; });
    }

    void accept_terms() noexcept
    {
        try
        {
            const fs::path target = data_home() / "Norla" / "terms.json";
            // Anything but a plain file under the name (a FIFO would block the window in open, a link
            // or folder is not ours to replace) is left as it is, and the record goes unwritten.
            struct stat info{};
            if (::lstat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
                return;

            const std::time_t now = std::time(nullptr);
            std::tm utc{};
            gmtime_r(&now, &utc);
            char accepted[32] = {};
            std::strftime(accepted, sizeof accepted, "%Y-%m-%dT%H:%M:%SZ", &utc);

            nlohmann::json record = nlohmann::json::object();
            record["version"] = config::build::terms_version;
            record["accepted"] = accepted;
            record["by"] = "setup";
            // A fresh file renamed into place, as for install.json: a hard link at the name keeps the
            // other name's content, and a link on the way is refused.
            write_file_atomically(target, record.dump(), 0644, "The terms record could not be saved.");
        }
        catch (...)
        {
            // Nothing reads this record back; failing to write it must not stop an installation.
        }
    }

    fs::path read_saved_location()
    {
        const fs::path record = install_record_path();
        std::error_code error;
        if (fs::status(record, error).type() == fs::file_type::not_found)
            return launcher_folder();

        const std::string text = saved_location_text(record);
        const fs::path location = fs::path(text).lexically_normal();
        ensure(location.has_root_directory() && location != location.root_path() &&
                   text.find('\0') == std::string::npos,
               invalid_location);
        return location;
    }
}
