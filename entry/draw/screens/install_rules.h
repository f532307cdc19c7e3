// The install screen's rules, apart from its drawing: the setup code's form and hint, the order in
// which Install refuses, the free-space warning and what a folder choice may be, and the footnote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

struct ImGuiInputTextCallbackData;

namespace draw
{
    // Dear ImGui's character filter of the code field: keeps 0-9, A-Z and '_' (0), drops the rest (1).
    int code_char_filter(ImGuiInputTextCallbackData* data);
    bool code_char_allowed(unsigned int character);

    // How long after the last edit the code reads as being checked.
    inline constexpr double code_check_seconds = 0.65;

    enum class code_state
    {
        empty,     // nothing typed
        checking,  // edited less than code_check_seconds ago
        wrong,     // 1 to 4 characters: no setup has such a short code
        accepted,  // 5 to 16 characters: accepted in form, then ignored
    };
    code_state judge_code(const char* code, double now, double edited_at);

    struct code_hint
    {
        const char* text;
        std::uint32_t colour;
        bool wrong;  // the field's border turns toward the error colour
    };
    code_hint hint_for(code_state state);

    // 0 to 199 MiB free; -1 (unknown) never warns nor blocks.
    bool too_little_space(std::int64_t free_mib);
    // The problem line: the folder error, else the free-space warning, else empty.
    std::string folder_problem(const std::string& folder_error, std::int64_t free_mib);

    enum class install_refusal
    {
        none,
        terms,  // the terms are not agreed
        space,  // the drive is nearly full
        code,   // the code has 1 to 4 characters (also while it is being checked)
    };
    install_refusal check_install(bool terms_agreed, std::int64_t free_mib, const char* code);
    // The toast of a refusal; null for none.
    const char* refusal_toast(install_refusal refusal);

    // The footnote for the version query's state (draw::ask_state): what a first install will ask
    // of the user; null while there is no answer or the query failed.
    const char* footnote_for(int ask_state);

    // The nearest folder at or above the path whose status can be read and exists. "Not found"
    // walks up; any other status failure stops there and is left in `error`.
    std::filesystem::path nearest_existing(std::filesystem::path path, std::error_code& error);
    // Like nearest_existing, but an unreadable status walks up as well (for the free-space query).
    std::filesystem::path nearest_readable(std::filesystem::path path);
    // nearest_existing that throws the standard library's error for an unreadable status.
    std::filesystem::path existing_or_throw(const std::filesystem::path& path);
    // Where the chooser opens for the folder: its nearest existing ancestor, or nothing with the
    // refusal for the problem line when a status on the way cannot be read.
    std::optional<std::filesystem::path> chooser_start(const std::string& folder, std::string& refusal);
    // Space an unprivileged user may fill on the folder's drive, in whole MiB; -1 when unknown.
    std::int64_t free_mib_at(const std::string& folder);

    // The folder a chooser answer makes the install folder (UTF-8), or throws the sentence that
    // refuses it. An empty answer is the chooser's failure.
    std::string accept_folder_choice(const std::string& answer);
}
