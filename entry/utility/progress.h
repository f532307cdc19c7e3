// The status callback of a running job: the wide status text and the percent (-1 while indeterminate).
#pragma once

#include <functional>
#include <string>

namespace utility
{
    using progress_fn = std::function<void(const std::wstring& status, int percent)>;
}
