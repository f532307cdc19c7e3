#include "utility/failure.h"
#include "utility/text.h"

#include <gtest/gtest.h>

TEST(text, ellipsis_round_trip)
{
    const std::wstring status = L"Verifying your download\u2026";
    const std::string utf8 = utility::to_utf8(status);
    EXPECT_EQ(utf8.substr(utf8.size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ(utility::to_wide(utf8), status);
}
