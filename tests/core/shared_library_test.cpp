// The tables of libsecret and GIO functions that the sign-in saver and the folder chooser load on
// first use: complete from the installed libraries, and empty-handed with a reason when a library or
// a function is missing (the features then take the way they take without a keyring or a portal).
#include "draw/platform/gio_library.h"
#include "utility/secret_library.h"
#include "utility/shared_library.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
#define EXPECT_FOUND(name) EXPECT_NE(table.name, nullptr) << #name;

    TEST(shared_library, the_installed_libraries_have_every_function_of_both_tables)
    {
        {
            const utility::secret_functions& table = utility::secret_library();
            EXPECT_EQ(table.failure, "");
            NORLA_SECRET_FUNCTIONS(EXPECT_FOUND)
        }
        {
            const draw::platform::gio_functions& table = draw::platform::gio_library();
            EXPECT_EQ(table.failure, "");
            NORLA_GIO_FUNCTIONS(EXPECT_FOUND)
            // Loaded functions are the library's own: a value made through them reads back.
            GVariant* value = table.g_variant_new_string("norla");
            const gchar* text = nullptr;
            table.g_variant_get(value, "&s", &text);
            EXPECT_STREQ(text, "norla");
            table.g_variant_unref(value);
        }
    }

    TEST(shared_library, a_missing_library_or_function_fails_the_table_with_its_name)
    {
        constexpr auto npos = std::string::npos;
        const utility::secret_functions secret = utility::load_secret_functions({"libnorla-missing.so.0"});
        EXPECT_NE(secret.failure.find("libnorla-missing.so.0"), npos) << secret.failure;
        const draw::platform::gio_functions gio =
            draw::platform::load_gio_functions({"libglib-2.0.so.0", "libnorla-missing.so.0"});
        EXPECT_NE(gio.failure.find("libnorla-missing.so.0"), npos) << gio.failure;

        // Installed, but not the library of these functions: the first one lacking is named.
        EXPECT_EQ(utility::load_secret_functions({"libm.so.6"}).failure,
                  "missing function secret_password_lookup_sync");
        EXPECT_EQ(draw::platform::load_gio_functions({"libglib-2.0.so.0"}).failure,
                  "missing function g_cancellable_cancel");
    }
}
