// libsecret, loaded by the sign-in saver when it first reaches the keyring, so that a start of the
// window never loads it, GLib or their own dependencies.
#pragma once

#include "utility/shared_library.h"

#include <libsecret/secret.h>

#include <initializer_list>
#include <string>

#define NORLA_SECRET_FUNCTIONS(X) \
    X(secret_password_lookup_sync) \
    X(secret_password_store_sync)  \
    X(secret_password_free)        \
    X(g_error_free)

namespace utility
{
    struct secret_functions
    {
        NORLA_SECRET_FUNCTIONS(NORLA_FUNCTION_POINTER)
        std::string failure;  // why the keyring cannot be reached through them; empty when all were found
    };

    // Loaded once, from whichever thread asks first, and kept for the rest of the process.
    const secret_functions& secret_library();

    // The loading itself, from these sonames (the tests give it one that is not installed).
    secret_functions load_secret_functions(std::initializer_list<const char*> sonames);
}
