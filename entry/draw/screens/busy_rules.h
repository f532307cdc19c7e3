// The busy screen's rules, apart from its drawing: the approval row, which step is current, where
// the block of rows sits and how full the progress bar is.
#pragma once

#include "draw/window.h"

#include <string>
#include <vector>

namespace draw
{
    // The approval row's step, put in front of the list when the approval status first shows.
    extern const step approval_step;

    // Puts the approval row in front once, and makes it current; true while the status asks for
    // the approval.
    bool note_approval(std::vector<step>& steps, int& current_step, const std::wstring& status);
    // Raises current_step to the first row whose status text is a prefix of the status; it never
    // moves back. "Checking for the latest release…" lights the download row.
    void match_step(const std::vector<step>& steps, int& current_step, const std::wstring& status);

    bool is_download_step(const step& row);
    bool is_approval_step(const step& row);

    // Row heights: 36, or 54 for the current row when it is the approval row (it carries a note).
    float row_height(const std::vector<step>& steps, int current_step, int index);
    // The top of the block that centres the title, bar, rows and footer between y 44 and 566.
    float block_top(const std::vector<step>& steps, int current_step);
    // The bar's target: at least 2 %, the download's percent within its row's share, 1 when done.
    float progress_fraction(const std::vector<step>& steps, int current_step, int percent);

    // The 8-character code at the end of an approval status, and how it is shown ("ABCD EFGH").
    std::wstring approval_code(const std::wstring& status);
    std::wstring shown_code(const std::wstring& code);
}
