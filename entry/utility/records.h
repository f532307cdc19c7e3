// The setup's two small records in <data>/Norla: where the launcher was installed (install.json) and
// that the user accepted the terms (terms.json).
#pragma once

#include <filesystem>
#include <string>

namespace utility
{
    // Records the canonical install folder and the version, atomically, mode 0644.
    // Throws failure("Could not register Norla.") or the sentence of the step that failed.
    void register_installation(const std::filesystem::path& folder, const std::wstring& version);

    // Whether the record can hold this location as it is: well-formed UTF-8 without encoded
    // surrogates (the record is strict JSON text) and without a NUL (which its reader refuses).
    bool recordable_location(const std::string& text);

    // Notes the accepted terms version and the time; best effort, never throws.
    void accept_terms() noexcept;

    // The install folder of the last installation, or the default folder when there is no record.
    // Throws failure("Norla's saved installation folder is invalid.") for any defect of an existing record.
    std::filesystem::path read_saved_location();
}
