#include "draw/screens/busy_rules.h"

#include "api/status.h"

#include <algorithm>
#include <cwchar>

namespace draw
{
    const step approval_step{api::status_approve, "Approve in your browser"};

    namespace
    {
        constexpr std::size_t code_length = 8;

        bool starts_with(const std::wstring& text, const wchar_t* prefix) { return text.starts_with(prefix); }
    }

    bool is_download_step(const step& row) { return std::wcscmp(row.status, api::status_downloading) == 0; }

    bool is_approval_step(const step& row) { return std::wcscmp(row.status, api::status_approve) == 0; }

    bool note_approval(std::vector<step>& steps, int& current_step, const std::wstring& status)
    {
        if (!starts_with(status, api::status_approve))
            return false;
        if (steps.empty() || !is_approval_step(steps.front()))
        {
            steps.insert(steps.begin(), approval_step);
            current_step = 0;
        }
        return true;
    }

    void match_step(const std::vector<step>& steps, int& current_step, const std::wstring& status)
    {
        const std::wstring text = starts_with(status, api::status_checking) ? api::status_downloading : status;
        int found = -1;
        for (std::size_t i = 0; i < steps.size(); ++i)
            if (text.starts_with(steps[i].status))
            {
                found = static_cast<int>(i);
                break;
            }
        current_step = std::max(current_step, found);
    }

    float row_height(const std::vector<step>& steps, int current_step, int index)
    {
        const bool note = index == current_step && index >= 0 && index < static_cast<int>(steps.size()) &&
                          is_approval_step(steps[index]);
        return note ? 54.0f : 36.0f;
    }

    float block_top(const std::vector<step>& steps, int current_step)
    {
        if (steps.empty())
            return 241.6f;
        float rows = row_height(steps, current_step, 0) - 2;
        for (int i = 1; i < static_cast<int>(steps.size()); ++i)
            rows += row_height(steps, current_step, i);
        return (522 - (rows + 72.8f + 14 + 10 + 30)) * 0.5f + 44;
    }

    float progress_fraction(const std::vector<step>& steps, int current_step, int percent)
    {
        const int n = static_cast<int>(steps.size());
        if (current_step < 0)
            return 0.02f;
        if (current_step >= n)
            return 1.0f;
        float share = 0.5f;
        if (is_download_step(steps[current_step]))
            share = percent < 0 ? 0.0f : static_cast<float>(std::min(percent, 100)) / 100;
        return std::max((current_step + share) / static_cast<float>(std::max(n, 1)), 0.02f);
    }

    std::wstring approval_code(const std::wstring& status)
    {
        return status.size() > code_length ? status.substr(status.size() - code_length) : std::wstring();
    }

    std::wstring shown_code(const std::wstring& code)
    {
        return code.size() == code_length ? code.substr(0, 4) + L" " + code.substr(4) : code;
    }
}
