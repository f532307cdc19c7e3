/*
 * Decides what the install screen says and when it lets an install begin; the screen's state stays
 * with the caller and comes in as arguments. The code's length is judged twice, by judge_code with
 * a delay for the hint and by check_install without one. The folder functions walk up to an
 * existing ancestor, because the chosen folder may not have been created. The strict walk serves
 * opening the chooser and accepting its answer, the lenient one the free-space figure.
 */
#include "draw/screens/install_rules.h"

#include "draw/ui/palette.h"
#include "draw/window.h"
#include "utility/failure.h"
#include "utility/file_writing.h"
#include "utility/text.h"

#include <imgui.h>

#include <cstring>
#include <unistd.h>

namespace draw
{
    namespace
    {
        // The warning in folder_problem spells out 200 as text, so a new limit has to be entered
        // there as well.
        constexpr std::int64_t least_free_mib = 200;

        std::size_t code_length(const char* code) { return std::strlen(code); }

        // "/home" has a relative part and "/" has none, so the upward walks end at the root; an
        // empty path ends them too.
        bool has_parent(const std::filesystem::path& path) { return path.has_relative_path(); }
    }

    bool code_char_allowed(unsigned int c)
    {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_';
    }

    int code_char_filter(ImGuiInputTextCallbackData* data) { return code_char_allowed(data->EventChar) ? 0 : 1; }

    code_state judge_code(const char* code, double now, double edited_at)
    {
        const std::size_t n = code_length(code);
        // Tested before the time, so clearing the field shows the empty hint at once.
        if (n == 0)
            return code_state::empty;
        // For an edit at 10.0 s, the code is still being checked at 10.5 s and is judged by its
        // length at 10.7 s.
        if (now - edited_at < code_check_seconds)
            return code_state::checking;
        return n <= 4 ? code_state::wrong : code_state::accepted;
    }

    code_hint hint_for(code_state state)
    {
        switch (state)
        {
        case code_state::empty:
            return {"Leave it empty to start with Norla\u2019s recommended setup.", palette::faint, false};
        case code_state::checking:
            return {"Checking the code\u2026", palette::faint, false};
        case code_state::wrong:
            return {"No setup uses that code. Check it, or leave it empty.", palette::warning, true};
        case code_state::accepted:
            // Leaves the switch for the return below, which also covers any value outside the
            // enum.
            break;
        }
        return {"Setup can\u2019t add codes yet. Add it in Norla once you\u2019re signed in.", palette::faint, false};
    }

    bool too_little_space(std::int64_t free_mib)
    {
        // The unsigned cast turns -1 into the largest 64-bit value, so unknown space is never too
        // little; 199 is, 200 is not.
        return static_cast<std::uint64_t>(free_mib) < static_cast<std::uint64_t>(least_free_mib);
    }

    std::string folder_problem(const std::string& folder_error, std::int64_t free_mib)
    {
        if (!folder_error.empty())
            return folder_error;
        if (too_little_space(free_mib))
            return "Only " + std::to_string(free_mib) + " MB free on this drive. Free at least 200 MB, or pick another drive.";
        return {};
    }

    install_refusal check_install(bool terms_agreed, std::int64_t free_mib, const char* code)
    {
        // One refusal is reported at a time, in this order: terms, space, code.
        if (!terms_agreed)
            return install_refusal::terms;
        if (too_little_space(free_mib))
            return install_refusal::space;
        const std::size_t n = code_length(code);
        // An empty code passes, since the code is optional.
        if (n >= 1 && n <= 4)
            return install_refusal::code;
        return install_refusal::none;
    }

    const char* refusal_toast(install_refusal refusal)
    {
        switch (refusal)
        {
        case install_refusal::terms:
            return "Agree to the Terms of Service and Privacy Policy to install Norla.";
        case install_refusal::space:
            return "Pick a drive with more free space.";
        case install_refusal::code:
            return "That code doesn\u2019t work. Fix it or leave it empty.";
        case install_refusal::none:
            break;
        }
        return nullptr;
    }

    const char* footnote_for(int ask_state)
    {
        switch (ask_state)
        {
        case ask_offered:
            return "No account needed to install. You sign in when you first play.";
        case ask_none:  // the browser approval will run
            return "Setup shows a code to type on the Norla website.";
        default:
            return nullptr;
        }
    }

    std::filesystem::path nearest_existing(std::filesystem::path path, std::error_code& error)
    {
        for (;;)
        {
            const std::filesystem::file_status status = std::filesystem::status(path, error);
            // If only /home/a exists, /home/a/new/app takes two steps up and yields /home/a. A
            // denied status is not "not found", so it ends the walk with the error kept.
            if (status.type() != std::filesystem::file_type::not_found || !has_parent(path))
            {
                if (status.type() == std::filesystem::file_type::not_found)
                    error.clear();  // the root itself: nothing further up to try
                return path;
            }
            // "Not found" can leave an error code set too; it is cleared so that the caller sees
            // only real failures.
            error.clear();
            path = path.parent_path();
        }
    }

    std::filesystem::path nearest_readable(std::filesystem::path path)
    {
        for (;;)
        {
            std::error_code error;
            // False for a missing folder and for an unreadable one alike, so both lead upward and
            // the error is dropped.
            const bool found = std::filesystem::exists(std::filesystem::status(path, error));
            if (found || !has_parent(path))
                return path;
            path = path.parent_path();
        }
    }

    std::int64_t free_mib_at(const std::string& folder)
    {
        std::filesystem::path path;
        try
        {
            path = utility::path_of_utf8(folder);
        }
        catch (const std::exception&)
        {
            return -1;  // a folder text that is not UTF-8: unknown is the safe answer
        }
        std::error_code error;
        // The query fails on a path that does not exist, so it is put to the nearest ancestor that
        // does.
        const std::filesystem::space_info space = std::filesystem::space(nearest_readable(path), error);
        if (error)
            return -1;
        // Shifting by 20 divides by 1048576 and rounds down, so 199.9 MiB counts as 199 and
        // triggers the warning.
        return static_cast<std::int64_t>(space.available >> 20);
    }

    std::filesystem::path existing_or_throw(const std::filesystem::path& path)
    {
        std::error_code error;
        const std::filesystem::path ancestor = nearest_existing(path, error);
        // On failure ancestor is the path where the walk stopped, so the exception names the
        // folder that could not be read.
        if (error)
            throw std::filesystem::filesystem_error("status", ancestor, error);
        return ancestor;
    }

    std::optional<std::filesystem::path> chooser_start(const std::string& folder, std::string& refusal)
    {
        try
        {
            // A folder text that cannot be converted ends up as a refusal too, since the
            // conversion is inside the try.
            return existing_or_throw(utility::path_of_utf8(folder));
        }
        catch (const std::exception& error)
        {
            refusal = error.what();
            return std::nullopt;
        }
    }

    std::string accept_folder_choice(const std::string& answer)
    {
        // on_folder_chosen parks an empty string when the chooser failed, which becomes this
        // sentence.
        utility::ensure(!answer.empty(), "Setup could not open the folder picker.");
        const std::filesystem::path chosen(answer);
        utility::check_install_folder(chosen);

        const std::filesystem::path ancestor = existing_or_throw(chosen);
        // Write access is tested on the nearest existing ancestor, because a chosen folder that
        // does not exist yet would fail the test even where it could be created.
        utility::ensure(::access(ancestor.c_str(), W_OK) == 0,
                        "Setup can't write there. Choose a folder in your home directory.");
        // A name that is not UTF-8 stops here with the library's conversion error.
        return utility::utf8_of_path(chosen);
    }
}
